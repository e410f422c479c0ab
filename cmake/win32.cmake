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

# The module is linked without the C runtime: no start-up code, no msvcrt.dll,
# nothing of KERNEL32 but what the filter calls. DllMain is the entry point; the
# filter has no global data to construct, so nothing else needs to run when the
# DLL is loaded (a post-build check finds no static initializer). libgcc gives
# the compiler's helpers (64-bit division, stack probes), dll_runtime.c the
# memcpy, memmove, memset and memcmp that the compiler may call. The import
# table then holds the two kernels (by ordinal), lstrcpyA and CopyRect.
target_sources(dgnfilter PRIVATE ${CMAKE_SOURCE_DIR}/filter/dll_runtime.c)
set_source_files_properties(${CMAKE_SOURCE_DIR}/filter/dll_runtime.c PROPERTIES
                            COMPILE_OPTIONS "-ffreestanding;-fno-tree-loop-distribute-patterns")
target_link_options(dgnfilter PRIVATE -nostdlib -Wl,--entry,_DllMain@12 -Wl,--no-undefined)
target_link_libraries(dgnfilter PRIVATE kernel32 user32 gcc)
add_custom_command(TARGET dgnfilter POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:dgnfilter>
          -P ${CMAKE_SOURCE_DIR}/cmake/check-no-constructors.cmake
  VERBATIM)

# Bitmaps are DIB sections; the painter draws with GDI.
target_link_libraries(rasterkernel PRIVATE gdi32)
target_link_libraries(vectorkernel PRIVATE gdi32)

if(DGN_BUILD_TESTS AND NOT TARGET GTest::gtest_main)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(DGN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  add_subdirectory(${DGN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
