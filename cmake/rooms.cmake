# What each target may include. Sources include each other by their paths in
# the tree ("convert/context.h", "toolkit/vector/render/geometry.h"), so the
# tree's root cannot be an include directory of the filter or the kernels: any
# file could include any other. Instead each such target gets a root of its
# own in the build tree that holds links to the rooms (folders or single
# headers) it may include, at their tree paths, and the public headers
# ("dgnfilter/..."). An include of any other room finds no file and does not
# compile. scripts/check-includes.py checks the same rules over the sources.
#
#   dgn_include_rooms(TARGET ROOM...)   ROOM: a folder or a header of the tree
#
# The links are symbolic, so an edit of a header is seen at once; a build
# tree is made on a system with symbolic links (the Windows build is a cross
# build). Tests, benchmarks, fuzz targets and examples include anything: their
# folders have the tree's root as an include directory of their own.
function(dgn_include_rooms target)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})  # removes the links, not what they point to
  foreach(room IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${room})
      message(FATAL_ERROR "dgn_include_rooms(${target}): no ${room} in the tree")
    endif()
    get_filename_component(parent ${root}/${room} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${room} ${root}/${room} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root} ${CMAKE_SOURCE_DIR}/include)
endfunction()
