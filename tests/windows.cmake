# The Windows pass: the unit and link tests of net/, settings/, app/ and the runner's data
# path, from the same sources as on Linux, cross-built and run under Wine. Each test binary
# is one CTest test, run by scripts/wine-run.sh in a private network namespace of its own
# (netns-run.sh) with a Wine prefix of its own, copied from one made once in this build
# folder. Where Wine is missing the runner says so and exits 77: the test counts as skipped.
find_package(GTest CONFIG REQUIRED)

set(COLOURLINK_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine/prefix)

# The fixtures that do not tie a test to Linux (no fork, namespaces or X).
set(_support ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_library(colourlink_testsupport STATIC ${_support}/files.cpp ${_support}/instance_folder.cpp
  ${_support}/programs.cpp ${_support}/udp_peer.cpp ${_support}/udp_peer_extras_windows.cpp)
target_include_directories(colourlink_testsupport PUBLIC ${_support})
target_link_libraries(colourlink_testsupport PUBLIC colourlink_net colourlink_link)
add_library(colourlink_testmain STATIC ${_support}/test_main.cpp)
target_link_libraries(colourlink_testmain PUBLIC colourlink_testsupport GTest::gtest)

# colourlink_add_test(NAME SOURCES src... [LIBS lib...] [NETNS] [TIMEOUT s] [LABELS l...])
# As on Linux; NETNS changes nothing here, since every Wine run has its namespace.
# PROGRAMS are not supported: no test of the Windows pass starts a program.
function(colourlink_add_test name)
  cmake_parse_arguments(T "NETNS" "TIMEOUT" "SOURCES;LIBS;PROGRAMS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} colourlink_testmain)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 150)
  endif()
  add_test(NAME windows.${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run.sh ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
            ${COLOURLINK_WINE_TEMPLATE} $<TARGET_FILE:${name}>)
  set_tests_properties(windows.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${T_TIMEOUT}
    LABELS "windows;${T_LABELS}")
endfunction()

foreach(dir net settings app runner)
  add_subdirectory(${dir})
endforeach()

# The release zip: its text files' line ends and the programs' subsystems; under Wine, the
# start-at-login script's entry, and the program started detached (no console window), from
# cmd and redirected (the same bytes as on Linux).
set(_zip ${CMAKE_BINARY_DIR}/colourlink-windows-x86_64.zip)
set(_checks ${PROJECT_SOURCE_DIR}/tests/install)
add_test(NAME windows.release_zip_files COMMAND ${_checks}/windows_zip_check.sh ${_zip})
add_test(NAME windows.start_at_login
  COMMAND ${_checks}/windows_login_check.sh ${PROJECT_SOURCE_DIR} ${COLOURLINK_WINE_TEMPLATE} ${_zip})
add_test(NAME windows.console_window
  COMMAND ${_checks}/windows_console_check.sh ${PROJECT_SOURCE_DIR} ${COLOURLINK_WINE_TEMPLATE} ${_zip})
set_tests_properties(windows.release_zip_files PROPERTIES TIMEOUT 60 LABELS windows)
set_tests_properties(windows.start_at_login windows.console_window PROPERTIES TIMEOUT 400 SKIP_RETURN_CODE 77
  LABELS windows)
