# The Windows SDK archive, `cpack -G ZIP` in the Windows build: fpdscan-VERSION-win64.zip with
# bin/ (the two DLLs, fpdscan.exe), lib/ (fpdscan.lib, fpdscan-c.lib, the MinGW import
# libraries, lib/cmake/), include/fpdscan/, python/ (the Python package), share/ (the
# Wireshark dissector, the manual pages), doc/ (the manual pages as text), and README.md,
# LICENSE and CHANGELOG.md at the top. The binaries are stripped of their debug information.

# The manual pages as plain text, for a system without man: the pages as man/ made them, with
# the version in their title line, and only those of programs this build has.
find_program(FPDSCAN_GROFF groff)
file(GLOB _fpdscan_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(_fpdscan_man_texts "")
foreach(source ${_fpdscan_man_sources})
  get_filename_component(name ${source} NAME)
  get_filename_component(program ${source} NAME_WE)
  set(page ${CMAKE_BINARY_DIR}/man/pages/${name})
  if(NOT EXISTS ${page} OR (program STREQUAL "fpdsim" AND NOT TARGET fpdsim))
    continue()
  endif()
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

# fpdscan-c.dll as the Python win_amd64 wheel (FPDSCAN_WHEEL_WINDOWS_DLL) and the NuGet package
# (FPDSCAN_DOTNET_WIN_DLL) of a Linux build take it: dist/fpdscan-c.dll, stripped as cpack
# strips the zip's, so that the two are the same file.
set(FPDSCAN_DIST_C_DLL ${CMAKE_BINARY_DIR}/dist/fpdscan-c.dll)
add_custom_command(OUTPUT ${FPDSCAN_DIST_C_DLL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
  COMMAND ${CMAKE_STRIP} -o ${FPDSCAN_DIST_C_DLL} $<TARGET_FILE:fpdscan_c>
  DEPENDS fpdscan_c VERBATIM)
add_custom_target(fpdscan_c_dist_dll ALL DEPENDS ${FPDSCAN_DIST_C_DLL})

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
