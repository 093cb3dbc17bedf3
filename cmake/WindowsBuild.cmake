# The Windows x64 build (cmake/toolchain-mingw-w64-x86_64.cmake): Boost used header-only,
# GoogleTest built from Debian's sources, programs run under Wine (scripts/wine-run.sh).

# Only Boost's headers are used here: no Windows build of its compiled parts exists on this
# machine, and the platform layer's own thread type stands in for Boost.Thread. The
# include directory holds nothing but a link to the host's boost/ directory.
set(FPDSCAN_BOOST_INCLUDE_DIR ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${FPDSCAN_BOOST_INCLUDE_DIR})
if(NOT EXISTS ${FPDSCAN_BOOST_INCLUDE_DIR}/boost)
  file(CREATE_LINK ${FPDSCAN_HOST_BOOST_DIR} ${FPDSCAN_BOOST_INCLUDE_DIR}/boost SYMBOLIC)
endif()
add_library(fpdscan_boost_headers INTERFACE)
target_include_directories(fpdscan_boost_headers SYSTEM INTERFACE ${FPDSCAN_BOOST_INCLUDE_DIR})
# Windows 7 is the oldest system the Win32 calls used here need. WIN32_LEAN_AND_MEAN keeps
# windows.h from pulling in the old winsock.h before Asio's winsock2.h.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_definitions(fpdscan_boost_headers INTERFACE BOOST_ALL_NO_LIB
  BOOST_CHRONO_HEADER_ONLY)
target_link_libraries(fpdscan_boost_headers INTERFACE ws2_32 mswsock iphlpapi)
foreach(component headers system chrono thread)
  add_library(Boost::${component} ALIAS fpdscan_boost_headers)
endforeach()

if(FPDSCAN_BUILD_TESTS AND NOT TARGET GTest::gtest)
  set(FPDSCAN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${FPDSCAN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own CMake gives the GTest:: names.
endif()

# Each build has a Wine prefix of its own; scripts/test.sh starts every run with a fresh one.
set(FPDSCAN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh --prefix ${FPDSCAN_WINE_PREFIX})

# Import libraries for Microsoft's linker (link.exe, lld-link), fpdscan.lib beside MinGW's
# libfpdscan.dll.a, made from the DLL's .def file: by llvm-dlltool (Debian's llvm) where it
# is installed, otherwise by binutils' dlltool of the cross toolchain.
find_program(FPDSCAN_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 x86_64-w64-mingw32-dlltool
  REQUIRED)
function(fpdscan_add_msvc_import_library target def)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/${name}.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${FPDSCAN_DLLTOOL} -m i386:x86-64 -d ${def} -l ${lib}
    DEPENDS ${def} VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  install(FILES ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endfunction()

# A VERSIONINFO resource (windres) for a DLL or program: the file and product versions from
# PROJECT_VERSION, the product name, a description, the file's own name and the licence.
enable_language(RC)
function(fpdscan_add_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(fpdscan_rc_name ${target} OUTPUT_NAME)
  if(NOT fpdscan_rc_name)
    set(fpdscan_rc_name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(fpdscan_rc_type 0x1)  # an application
    set(fpdscan_rc_file ${fpdscan_rc_name}.exe)
  else()
    set(fpdscan_rc_type 0x2)  # a DLL
    get_target_property(prefix ${target} PREFIX)
    if(NOT prefix)
      set(prefix "")
    endif()
    set(fpdscan_rc_file ${prefix}${fpdscan_rc_name}.dll)
  endif()
  set(fpdscan_rc_description "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
