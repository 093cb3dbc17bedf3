# Installation of the C interface: the library with its version links, its header, a CMake
# package of its own (find_package(fpdscan_c CONFIG) gives fpdscan::fpdscan_c) and
# fpdscan-c.pc. Included by cmake/Install.cmake, whose directories and helpers it uses.
install(TARGETS fpdscan_c EXPORT fpdscan_cTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fpdscan COMPONENT Development)

set(FPDSCAN_C_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/fpdscan_c" CACHE STRING
  "Where the C interface's CMake package files go, relative to the prefix")
install(EXPORT fpdscan_cTargets
  NAMESPACE fpdscan::
  DESTINATION ${FPDSCAN_C_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/fpdscan_cConfig.cmake.in"
  "${_fpdscan_package_dir}/fpdscan_cConfig.cmake"
  INSTALL_DESTINATION ${FPDSCAN_C_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  "${_fpdscan_package_dir}/fpdscan_cConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    "${_fpdscan_package_dir}/fpdscan_cConfig.cmake"
    "${_fpdscan_package_dir}/fpdscan_cConfigVersion.cmake"
  DESTINATION ${FPDSCAN_C_INSTALL_CMAKEDIR}
  COMPONENT Development)

configure_file("${CMAKE_CURRENT_LIST_DIR}/fpdscan-c.pc.in"
  "${_fpdscan_package_dir}/fpdscan-c.pc" @ONLY)
if(NOT WIN32)  # as fpdscan.pc (cmake/Install.cmake)
  install(FILES "${_fpdscan_package_dir}/fpdscan-c.pc"
    DESTINATION ${FPDSCAN_INSTALL_PKGCONFIGDIR}
    COMPONENT Development)
endif()
