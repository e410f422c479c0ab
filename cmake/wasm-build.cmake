# The WebAssembly build's own parts (see cmake/wasm.cmake): GoogleTest from
# Debian's source, built for the target.
if(DGN_BUILD_TESTS AND NOT TARGET GTest::gtest_main)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # single-threaded
  set(DGN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  add_subdirectory(${DGN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
