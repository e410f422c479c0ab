# The installed package: `cmake --install BUILD --prefix P` puts in P
#   lib/      libdgnfilter.so.N and the two kernel libraries, versioned, with
#             their development links; lib/pkgconfig/dgnfilter.pc;
#             lib/cmake/dgnfilter/ (find_package(dgnfilter): the targets
#             dgnfilter::dgnfilter, dgnfilter::rasterkernel, dgnfilter::vectorkernel)
#   include/dgnfilter/  the public headers, which include only each other
#   bin/      dgnrender, finding the libraries and the module in ../lib
#   share/man/man1/dgnrender.1  its manual page
# (The Windows build installs its DLLs and dgnrender.exe in bin/.)
include(CMakePackageConfigHelpers)

set(DGN_PUBLIC_HEADERS
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/dgnfilter.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/status.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/records.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/rasterkernel.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/vectorkernel.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/vectorreadback.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/vectorhost.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/bitmaplimit.h
  ${CMAKE_SOURCE_DIR}/include/dgnfilter/rasterhost.h)

# Every target that links a kernel gets the public headers with it; the
# module links both kernels publicly.
target_include_directories(rasterkernel INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(NOT WIN32)
  set_target_properties(dgnfilter rasterkernel vectorkernel PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS dgnfilter rasterkernel vectorkernel EXPORT dgnfilterTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS dgnrender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# dgnrender's manual page is made from its own --help and --version, so that
# the two say the same; the program is run, so not in a cross build.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(HELP2MAN help2man REQUIRED)
  set(DGN_MAN_PAGE ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_MANDIR}/man1/dgnrender.1)
  add_custom_command(OUTPUT ${DGN_MAN_PAGE}
    COMMAND ${HELP2MAN} --no-info --section=1
            "--name=render DGN design files into pictures and drawings"
            --include=${CMAKE_SOURCE_DIR}/cmake/dgnrender.h2m
            --output=${DGN_MAN_PAGE} $<TARGET_FILE:dgnrender>
    DEPENDS dgnrender ${CMAKE_SOURCE_DIR}/cmake/dgnrender.h2m
    COMMENT "Making the manual page of dgnrender"
    VERBATIM)
  add_custom_target(dgnrender_man ALL DEPENDS ${DGN_MAN_PAGE})
  install(FILES ${DGN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${DGN_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dgnfilter)

# For the desktop: the MIME type of design files (shared-mime-info) and the
# thumbnailer that file managers run for it.
if(NOT WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/dgnfilter-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/dgnfilter.thumbnailer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
endif()

set(DGN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dgnfilter)
install(EXPORT dgnfilterTargets NAMESPACE dgnfilter:: DESTINATION ${DGN_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/dgnfilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/dgnfilterConfig.cmake INSTALL_DESTINATION ${DGN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/dgnfilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/dgnfilterConfig.cmake
              ${CMAKE_BINARY_DIR}/package/dgnfilterConfigVersion.cmake
        DESTINATION ${DGN_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the package
# works wherever it is installed (cmake --install --prefix).
file(RELATIVE_PATH DGN_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DGN_PREFIX_FROM_PCDIR "${DGN_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/dgnfilter.pc.in ${CMAKE_BINARY_DIR}/package/dgnfilter.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/dgnfilter.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
