# SPDX-License-Identifier: Apache-2.0
# `cmake --build BUILD --target python_wheels` makes the Python package's wheels that carry
# the native C interface library, into BUILD/wheels: a linux_x86_64 wheel with this build's
# libfpdscan-c.so.1 and the Boost libraries it needs (fpdscan/_libs/), and, where FPDSCAN_WHEEL_WINDOWS_DLL names the Windows build's
# fpdscan-c.dll, a win_amd64 wheel with it. python/build_backend/fpdscan_build.py makes them.
set(FPDSCAN_WHEEL_WINDOWS_DLL "" CACHE FILEPATH
  "fpdscan-c.dll of the Windows build, for the win_amd64 wheel (python_wheels)")
find_package(Python3 COMPONENTS Interpreter)
if(NOT TARGET fpdscan_c OR NOT Python3_Interpreter_FOUND)
  return()
endif()
set(_fpdscan_wheel_builder "${PROJECT_SOURCE_DIR}/python/build_backend/fpdscan_build.py")
set(_fpdscan_wheel_dir "${PROJECT_BINARY_DIR}/wheels")
# The wheel carries a stripped copy: the build's debug information is no use to a Python user.
set(_fpdscan_wheel_lib "${PROJECT_BINARY_DIR}/wheel-library/libfpdscan-c.so.1")
set(_fpdscan_wheel_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/wheel-library"
  COMMAND ${CMAKE_STRIP} --strip-unneeded -o "${_fpdscan_wheel_lib}" $<TARGET_FILE:fpdscan_c>
  COMMAND Python3::Interpreter "${_fpdscan_wheel_builder}" --library "${_fpdscan_wheel_lib}"
    --platform linux_x86_64 --out "${_fpdscan_wheel_dir}"
    --with $<TARGET_FILE:Boost::chrono> --with $<TARGET_FILE:Boost::thread>)
if(FPDSCAN_WHEEL_WINDOWS_DLL)
  list(APPEND _fpdscan_wheel_commands
    COMMAND Python3::Interpreter "${_fpdscan_wheel_builder}"
      --library "${FPDSCAN_WHEEL_WINDOWS_DLL}" --platform win_amd64 --out "${_fpdscan_wheel_dir}")
endif()
add_custom_target(python_wheels ${_fpdscan_wheel_commands}
  DEPENDS fpdscan_c
  COMMENT "Python wheels with the native library in ${_fpdscan_wheel_dir}"
  VERBATIM)
