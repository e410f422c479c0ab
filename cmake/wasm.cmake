# The WebAssembly build with Debian's emscripten: the filter, both kernels and
# their tests, single-threaded, the tests run under node. No emscripten ports
# (they download); nothing of the build machine's libraries reaches the link.
#
#   cmake -S . -B build-wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm.cmake
#   (or the preset: cmake --preset wasm)
set(DGN_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "emscripten's root")
include(${DGN_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# The kernel's allocation failures are caught, as in the native builds.
set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
# Programs allocate as natively (drawings of many objects, large bitmaps).
# The test programs also read the host's files through NODERAWFS
# (tests/CMakeLists.txt); the viewer's module does not (web/).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB")

# emscripten's JavaScript optimiser, run at link time, finds its parser
# (acorn) among Debian's node modules.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# ctest and test discovery run the programs under node; node 20's fetch would
# be taken for a browser's by emscripten's loader.
find_program(DGN_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${DGN_NODE};--no-experimental-fetch")

# No pkg-config package of the build machine is one of the target's.
set(ENV{PKG_CONFIG_LIBDIR} "")
