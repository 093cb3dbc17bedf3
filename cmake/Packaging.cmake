# SPDX-License-Identifier: Apache-2.0
# Debian packages, made by `cpack -G DEB` in a configured build: one package per install
# component (cmake/Install.cmake).
#   libfpdscan1     Runtime      both shared libraries; shlibs, ldconfig trigger
#   libfpdscan-dev  Development  headers, .so links, pkg-config, CMake packages, examples
#   fpdscan         Tools        the command, its page, bash completion, the dissector
#   fpdscan-sim     Simulator    fpdsim and its page
# scripts/package-test.sh builds and checks them (the ctest `debian_packages`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fpdscan)
set(CPACK_PACKAGE_VENDOR "fpdscan developers")
set(CPACK_PACKAGE_CONTACT "fpdscan developers <fpdscan@example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Tools Simulator)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs' own libraries are found in this build; libfpdscan1 is named as a dependency
# below with the exact version, which is what their shlibs would give.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/src"
  "${PROJECT_BINARY_DIR}/src/capi")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(_fpdscan_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libfpdscan1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The trigger runs ldconfig once per dpkg run; the maintainer scripts, given here, keep CPack
# from writing ldconfig calls of its own into them.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/packaging/debian/triggers"
  "${PROJECT_SOURCE_DIR}/packaging/debian/postinst"
  "${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "discovery of flat-panel X-ray detectors (libraries)
libfpdscan finds flat-panel X-ray detectors on the local IPv4 networks and
on USB.
This package holds its two shared libraries: libfpdscan.so.1 with the C++ host
interface and libfpdscan-c.so.1 with the C interface.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libfpdscan-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libfpdscan1 (= ${_fpdscan_deb_version})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "discovery of flat-panel X-ray detectors (development files)
libfpdscan finds flat-panel X-ray detectors on the local IPv4 networks and
on USB.
This package holds the headers, the linker links, the pkg-config files
fpdscan.pc and fpdscan-c.pc, the CMake packages fpdscan and fpdscan_c and
the example host programs in C++ and C.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME fpdscan)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libfpdscan1 (= ${_fpdscan_deb_version})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "tshark | wireshark")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "find flat-panel X-ray detectors on the local networks and on USB
The fpdscan command lists the flat-panel X-ray detectors that answer on the
local IPv4 networks and those on USB, as a table or as JSON, once or as a
watch, and checks the machine's setup for them (fpdscan doctor). The package
also holds a Wireshark dissector of the discovery protocol.")

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME fpdscan-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "simulated flat-panel X-ray detectors for tests and labs
fpdsim answers discovery requests on UDP as one or more flat-panel X-ray
detectors would, with chosen serials, products and protocol generations, and
can answer with malformed replies. It is meant for test networks and labs.")

# The staged trees get their Debian documentation (copyright, changelog), compressed manual
# pages, and the bash completion in the command's package, whichever component installed it.
set(FPDSCAN_DEB_CHANGELOG "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
set(FPDSCAN_DEB_COPYRIGHT "${PROJECT_SOURCE_DIR}/packaging/debian/copyright")
set(FPDSCAN_DEB_VERSION "${_fpdscan_deb_version}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/debian/stage.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
  "set(FPDSCAN_DEB_CHANGELOG \"${FPDSCAN_DEB_CHANGELOG}\")\n"
  "set(FPDSCAN_DEB_COPYRIGHT \"${FPDSCAN_DEB_COPYRIGHT}\")\n"
  "set(FPDSCAN_DEB_VERSION \"${FPDSCAN_DEB_VERSION}\")\n")
include(CPack)
