# Sourced by the build scripts: compiles through ccache (installed by tools/install-deps.sh),
# so that a second build of the same sources is cheap, also from another clone. Paths below
# the project root are kept relative, and the build folder's own path is left out of what is
# cached (debug information then names sources relative to the build folder). Sets
# `ccache_launcher` to the CMake arguments that use it (empty without ccache).
# Expects `root` to be the project root.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
ccache_launcher=()
if command -v ccache >/dev/null; then
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
