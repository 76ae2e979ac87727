# The server core: the modules (folders of tests/) whose tests the test command also runs in a
# sanitizer build (tests/sanitize). Their cases carry the label server_core, and the target
# server_core_tests builds them.
set(VIREON_SERVER_CORE_MODULES http connections http_client proxy forwarding json log)
add_custom_target(server_core_tests)

# vireon_add_test(NAME name SOURCES ... LIBS ... [RESOURCE_LOCK lock] [LABELS ...] [FIXTURES ...])
# FIXTURES: CTest fixtures the cases need (their setup tests run first).
# Builds one GoogleTest executable and registers its cases with CTest.
function(vireon_add_test)
  cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE vireon_options ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  file(RELATIVE_PATH module ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  if(module IN_LIST VIREON_SERVER_CORE_MODULES)
    list(APPEND T_LABELS server_core)
    add_dependencies(server_core_tests ${T_NAME})
  endif()
  set(props "")
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  list(APPEND props TIMEOUT ${T_TIMEOUT})
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
