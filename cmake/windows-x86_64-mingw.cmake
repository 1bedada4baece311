# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers (the -posix variant,
# whose libstdc++ has std::thread). The C++ and GCC runtimes and winpthread are linked
# statically, so the program imports only system DLLs (and the web view loader it ships).
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64-mingw.cmake
# The third-party libraries come from tools/windows/build-deps.sh, installed into
# ORVANE_MINGW_DEPS (default /var/cache/orvane-terminal/mingw-deps); tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVANE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ORVANE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORVANE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
# -static takes libstdc++, libgcc and winpthread as archives; without it the program needs
# libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

if(DEFINED ENV{ORVANE_MINGW_DEPS} AND NOT "$ENV{ORVANE_MINGW_DEPS}" STREQUAL "")
  set(ORVANE_MINGW_DEPS "$ENV{ORVANE_MINGW_DEPS}" CACHE PATH "Prefix of the cross-built libraries")
else()
  set(ORVANE_MINGW_DEPS "/var/cache/orvane-terminal/mingw-deps" CACHE PATH "Prefix of the cross-built libraries")
endif()

# Libraries and headers come from the MinGW sysroot and the deps prefix only, never from the
# build machine's /usr; programs (the wine wrapper, Python) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_TRIPLE} ${ORVANE_MINGW_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${ORVANE_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target: only the deps prefix's .pc files, nothing of the host.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVANE_MINGW_DEPS}/lib/pkgconfig:${ORVANE_MINGW_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs (and build steps that run a program just built) run under wine, in a prefix
# of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh)
