# The Windows SDK archive, `cpack -G ZIP` in the Windows build: fpdscan-VERSION-win64.zip with
# bin/ (the two DLLs, fpdscan.exe), lib/ (fpdscan.lib, fpdscan-c.lib, the MinGW import
# libraries, lib/cmake/), include/fpdscan/, python/ (the Python package), share/ (the
# Wireshark dissector, the manual pages), doc/ (the manual pages as text), and README.md,
# LICENSE and CHANGELOG.md at the top. The binaries are stripped of their debug information.

# The manual pages as plain text, for a system without man.
find_program(FPDSCAN_GROFF groff)
file(GLOB _fpdscan_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(_fpdscan_man_texts "")
foreach(page ${_fpdscan_man_pages})
  get_filename_component(name ${page} NAME)
  set(text ${CMAKE_BINARY_DIR}/doc/${name}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "\"$1\" -man -Tascii -P-cbou \"$2\" > \"$3\"" render ${FPDSCAN_GROFF} ${page}
      ${text}
    DEPENDS ${page} VERBATIM)
  list(APPEND _fpdscan_man_texts ${text})
endforeach()
if(FPDSCAN_GROFF)
  add_custom_target(fpdscan_man_texts ALL DEPENDS ${_fpdscan_man_texts})
  install(FILES ${_fpdscan_man_texts} DESTINATION doc COMPONENT Runtime)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
  COMPONENT Runtime)
# The release notes, once the tree has them.
if(EXISTS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . COMPONENT Runtime)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/ DESTINATION python COMPONENT Development
  PATTERN __pycache__ EXCLUDE PATTERN "*.egg-info" EXCLUDE PATTERN build EXCLUDE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME fpdscan)
set(CPACK_PACKAGE_VENDOR "fpdscan")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME fpdscan-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)

# The installer, `cmake --build <build> --target fpdscan_msi`: packages/fpdscan-VERSION-x64.msi
# (scripts/make-msi.sh, with wixl).
add_custom_target(fpdscan_msi
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-msi.sh ${CMAKE_BINARY_DIR}
    ${CMAKE_BINARY_DIR}/packages ${PROJECT_VERSION}
  USES_TERMINAL VERBATIM)
