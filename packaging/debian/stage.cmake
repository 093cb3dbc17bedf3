# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged trees, one a component, before the
# packages are made: each gets usr/share/doc/<package>/copyright and changelog.Debian.gz,
# manual pages are compressed, and the bash completion goes into the command's package
# whichever component installed it.
set(_stage "${CPACK_TEMPORARY_DIRECTORY}")
set(_packages Runtime libfpdscan1 Development libfpdscan-dev Tools fpdscan Simulator fpdscan-sim)

find_program(_gzip gzip REQUIRED)
function(_fpdscan_gzip file)
  execute_process(COMMAND "${_gzip}" -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# The date of the release's CHANGELOG.md entry dates the Debian changelog, so a rebuild of
# the same release makes the same file.
file(STRINGS "${FPDSCAN_DEB_CHANGELOG}" _entry REGEX "^## \\[${CPACK_PACKAGE_VERSION}\\] - ")
if(NOT _entry MATCHES " - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md has no entry '## [${CPACK_PACKAGE_VERSION}] - YYYY-MM-DD'")
endif()
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3} 12:00"
  "+%a, %d %b %Y %H:%M:%S +0000" OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "date could not format the CHANGELOG.md entry's date")
endif()

set(_completion usr/share/bash-completion/completions/fpdscan)
while(_packages)
  list(POP_FRONT _packages component package)
  set(root "${_stage}/${component}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staged tree ${root}")
  endif()
  if(NOT component STREQUAL "Tools" AND EXISTS "${root}/${_completion}")
    file(MAKE_DIRECTORY "${_stage}/Tools/usr/share/bash-completion/completions")
    file(RENAME "${root}/${_completion}" "${_stage}/Tools/${_completion}")
  endif()
  set(doc "${root}/usr/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${FPDSCAN_DEB_COPYRIGHT}" "${doc}/copyright")
  file(WRITE "${doc}/changelog.Debian"
    "${package} (${FPDSCAN_DEB_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${CPACK_PACKAGE_VERSION}; the changes are listed in changelog.gz.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${_date}\n")
  _fpdscan_gzip("${doc}/changelog.Debian")
  file(COPY_FILE "${FPDSCAN_DEB_CHANGELOG}" "${doc}/changelog")
  _fpdscan_gzip("${doc}/changelog")
  # These packages are made outside Debian's archive, so their first changelog entry closes
  # no bug; the library's maintainer scripts are empty only to keep CPack from writing ldconfig
  # calls into them, the trigger doing that work.
  set(overrides "${package}: initial-upload-closes-no-bugs\n")
  if(component STREQUAL "Runtime")
    string(APPEND overrides "${package}: maintainer-script-empty\n")
  endif()
  file(WRITE "${root}/usr/share/lintian/overrides/${package}" "${overrides}")
  file(GLOB_RECURSE pages "${root}/usr/share/man/*.[1-9]")
  foreach(page IN LISTS pages)
    _fpdscan_gzip("${page}")
  endforeach()
endwhile()
