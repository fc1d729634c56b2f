# vexilon_add_gtest(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [KEYRING])
#   A GoogleTest executable registered with CTest. Link GTest::gtest_main yourself if the
#   test needs no QCoreApplication; otherwise write a main that creates one.
# vexilon_add_qtest(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [KEYRING])
#   A Qt Test executable (QTEST_MAIN / QTEST_GUILESS_MAIN inside).
# KEYRING runs the test inside a private D-Bus session with an unlocked gnome-keyring,
# so QtKeychain has a real credential store.
# Every test runs with a home of its own (VEXILON_TEST_RUNNER, scripts/with-own-home.sh):
# tests that run side by side share no settings file, cache or keyring.
set(VEXILON_TEST_RUNNER "${CMAKE_SOURCE_DIR}/scripts/with-own-home.sh")
set(VEXILON_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml"
    "QML2_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml"
    "VEXILON_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "VEXILON_BINARY_DIR=${CMAKE_BINARY_DIR}"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")

function(_vexilon_register name)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "LABELS" ${ARGN})
  if(T_KEYRING)
    add_test(NAME ${name} COMMAND ${VEXILON_TEST_RUNNER} ${CMAKE_SOURCE_DIR}/scripts/with-keyring.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${VEXILON_TEST_RUNNER} $<TARGET_FILE:${name}>)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VEXILON_TEST_ENV}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

function(vexilon_add_gtest name)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock vexilon_config)
  set(extra "")
  if(T_KEYRING)
    list(APPEND extra KEYRING)
  endif()
  _vexilon_register(${name} ${extra} TIMEOUT "${T_TIMEOUT}" LABELS "${T_LABELS}")
endfunction()

function(vexilon_add_qtest name)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test vexilon_config)
  set(extra "")
  if(T_KEYRING)
    list(APPEND extra KEYRING)
  endif()
  _vexilon_register(${name} ${extra} TIMEOUT "${T_TIMEOUT}" LABELS "${T_LABELS}")
endfunction()
