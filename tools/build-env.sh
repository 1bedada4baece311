# Sourced by the build scripts. Sets `build_options` to the CMake arguments the development
# builds share, and `ccache_launcher` to the first part of them alone (for release builds):
# - compiling through ccache (installed by tools/install-deps.sh), so that a second build of
#   the same sources is cheap, also from another clone: paths below the project root are kept
#   relative, and the build folder's own path is left out of what is cached (debug
#   information then names sources relative to the build folder);
# - RelWithDebInfo with line tables only (-g1): backtraces and sanitizer reports still name
#   files, lines and functions, and a build from nothing costs about a third less than with
#   full debug information. Configure a build of your own with -DCMAKE_BUILD_TYPE=Debug to
#   inspect variables in a debugger.
# Expects `root` to be the project root.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
ccache_launcher=()
if command -v ccache >/dev/null; then
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "${ccache_launcher[@]}")
