# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Cross build for Windows x64 with Debian's mingw-w64 (posix threads flavour,
# which has std::thread and std::mutex). Everything is linked statically, so
# the binaries import only the system's DLLs and our own.
#
# SGI_WINDOWS_DEPS names a prefix of dependencies cross-built for this target
# (libpng, GoogleTest); scripts/build-windows.sh makes it inside the build
# folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SGI_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SGI_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SGI_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SGI_MINGW}-windres)
set(CMAKE_AR /usr/bin/${SGI_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${SGI_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_DLLTOOL /usr/bin/${SGI_MINGW}-dlltool CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${SGI_MINGW}-objdump CACHE FILEPATH "")

# The prefix must be searched as a root of its own: CMAKE_PREFIX_PATH would be
# re-rooted under the sysroot and not found.
set(CMAKE_FIND_ROOT_PATH /usr/${SGI_MINGW})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SGI_WINDOWS_DEPS)
if(SGI_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${SGI_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib's static archive, not its import library (the library suffixes cannot
# be set here: the platform file resets them).
set(ZLIB_USE_STATIC_LIBS ON)

# No runtime DLLs to ship: libstdc++, libgcc and winpthread go into each binary.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the executables through Wine. Discovery waits
# for ctest, so that it runs in the Wine prefix and server that the test run
# sets up (scripts/test-windows.sh), not in one that the build would make.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
