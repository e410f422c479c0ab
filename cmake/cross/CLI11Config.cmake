# CLI11 for cross builds. The library is header-only, so the build machine's
# Debian headers serve any target; they are reached through a directory of the
# build tree that holds nothing but them (not /usr/include as a whole, whose
# system headers are the build machine's).
if(NOT TARGET CLI11::CLI11)
  set(_dgn_cli11_headers /usr/include/CLI)
  if(NOT EXISTS ${_dgn_cli11_headers}/CLI.hpp)
    set(CLI11_FOUND FALSE)
    return()
  endif()
  set(_dgn_cli11_dir ${CMAKE_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${_dgn_cli11_dir})
  if(NOT EXISTS ${_dgn_cli11_dir}/CLI)
    file(CREATE_LINK ${_dgn_cli11_headers} ${_dgn_cli11_dir}/CLI SYMBOLIC)
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_dgn_cli11_dir})
endif()
set(CLI11_FOUND TRUE)
