# The 32-bit Windows build (see cmake/i686-w64-mingw32.cmake): DLL names without
# a prefix, module definition files (the kernels export by ordinal only, the
# module by name), the system libraries, and GoogleTest from Debian's source.
set_target_properties(rasterkernel vectorkernel dgnfilter PROPERTIES PREFIX "")

# The import libraries that the linker writes from these definitions import by
# ordinal: whoever links a kernel (the module, the host, the tests) names no
# kernel function in its import table.
target_sources(rasterkernel PRIVATE ${CMAKE_SOURCE_DIR}/toolkit/raster/rasterkernel.def)
target_sources(vectorkernel PRIVATE ${CMAKE_SOURCE_DIR}/toolkit/vector/vectorkernel.def)
target_sources(dgnfilter PRIVATE ${CMAKE_SOURCE_DIR}/filter/dgnfilter.def)

# Bitmaps are DIB sections; the painter draws with GDI.
target_link_libraries(rasterkernel PRIVATE gdi32)
target_link_libraries(vectorkernel PRIVATE gdi32)

if(DGN_BUILD_TESTS AND NOT TARGET GTest::gtest_main)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(DGN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  add_subdirectory(${DGN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
