# SPDX-License-Identifier: MIT
# dialvane_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One QtTest executable registered with CTest, run on the offscreen platform
# in the C library's UTF-8 locale, whatever the caller's is; a case that
# needs another locale sets it itself.
function(dialvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;DIALVANE_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 300)
endfunction()
