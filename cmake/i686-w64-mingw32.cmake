# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix threads, so that
# std::thread and std::mutex exist). Programs and libraries link the compiler's
# runtime statically: nothing but system DLLs is needed at run time. Tests run
# under Wine.
#
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DGN_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DGN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DGN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DGN_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${DGN_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${DGN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic, not the x87's wider intermediate results: floating-point
# values come out as on the 64-bit builds.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest and test discovery run the Windows programs through Wine, without its
# diagnostic chatter (see cmake/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# Header-only packages of the build machine (see cmake/cross/).
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross)
# No pkg-config package of the build machine is one of the target's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${DGN_MINGW_TRIPLE}/lib/pkgconfig)
