# Installation: the shared library with its version links, the public header, a CMake package
# (find_package(fpdscan CONFIG) gives fpdscan::fpdscan), a pkg-config file, and the programs
# fpdscan and fpdsim. The internal static libraries live inside the shared library and are
# neither installed nor exported.
#
# Components, one a Debian package (cmake/Packaging.cmake): Runtime (the versioned libraries),
# Development (the headers, the unversioned links, the CMake packages, the pkg-config files and
# the examples), Tools (fpdscan, its manual page, its bash completion and the Wireshark
# dissector) and Simulator (fpdsim and its page). The simulator is a test and lab tool, so a
# plain `cmake --install` leaves it out; `--component Simulator` installs it.
include(CMakePackageConfigHelpers)

set(FPDSCAN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/fpdscan" CACHE STRING
  "Where the CMake package files go, relative to the prefix")
set(FPDSCAN_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
  "Where fpdscan.pc goes, relative to the prefix")

install(TARGETS fpdscan EXPORT fpdscanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fpdscan COMPONENT Development)

install(EXPORT fpdscanTargets
  NAMESPACE fpdscan::
  DESTINATION ${FPDSCAN_INSTALL_CMAKEDIR}
  COMPONENT Development)

set(_fpdscan_package_dir "${PROJECT_BINARY_DIR}/package")
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/fpdscanConfig.cmake.in"
  "${_fpdscan_package_dir}/fpdscanConfig.cmake"
  INSTALL_DESTINATION ${FPDSCAN_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  "${_fpdscan_package_dir}/fpdscanConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    "${_fpdscan_package_dir}/fpdscanConfig.cmake"
    "${_fpdscan_package_dir}/fpdscanConfigVersion.cmake"
  DESTINATION ${FPDSCAN_INSTALL_CMAKEDIR}
  COMPONENT Development)

# The pkg-config file finds the prefix from its own place (${pcfiledir}), so it stays right for
# `cmake --install --prefix`, for DESTDIR staging and for a moved tree. Absolute directories
# given at configure time are used as they stand.
function(_fpdscan_pc_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${FPDSCAN_INSTALL_PKGCONFIGDIR}")
  set(FPDSCAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _fpdscan_pc_up "/${FPDSCAN_INSTALL_PKGCONFIGDIR}" "/")
  string(REGEX REPLACE "/$" "" _fpdscan_pc_up "${_fpdscan_pc_up}")
  set(FPDSCAN_PC_PREFIX "\${pcfiledir}/${_fpdscan_pc_up}")
endif()
_fpdscan_pc_dir(FPDSCAN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
_fpdscan_pc_dir(FPDSCAN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/fpdscan.pc.in" "${_fpdscan_package_dir}/fpdscan.pc"
  @ONLY)
# Windows builds install none: their consumers find the libraries through the CMake packages.
if(NOT WIN32)
  install(FILES "${_fpdscan_package_dir}/fpdscan.pc"
    DESTINATION ${FPDSCAN_INSTALL_PKGCONFIGDIR}
    COMPONENT Development)
endif()

# The programs, where this build has them. fpdscan finds the library beside its own bin
# directory through a relative run path, so an installed tree works from any prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(_fpdscan_program_rpath "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  file(RELATIVE_PATH _fpdscan_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set(_fpdscan_program_rpath "$ORIGIN/${_fpdscan_bin_to_lib}")
endif()
if(TARGET fpdscan_cli)
  set_target_properties(fpdscan_cli PROPERTIES INSTALL_RPATH "${_fpdscan_program_rpath}")
  install(TARGETS fpdscan_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
endif()
if(TARGET fpdsim)
  install(TARGETS fpdsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Simulator
    EXCLUDE_FROM_ALL)
endif()
# The examples, for the development package.
install(FILES
    "${PROJECT_SOURCE_DIR}/examples/host_example.cpp"
    "${PROJECT_SOURCE_DIR}/examples/scan.c"
    "${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt"
    "${PROJECT_SOURCE_DIR}/examples/Makefile"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fpdscan/examples
  COMPONENT Development)

# The C interface library, its header and its package files.
if(TARGET fpdscan_c)
  include("${PROJECT_SOURCE_DIR}/src/capi/install.cmake")
endif()

# Windows: the SDK archive and its extra contents.
if(WIN32)
  include("${PROJECT_SOURCE_DIR}/cmake/WindowsPackage.cmake")
endif()
