# vexilon_add_quick_test(name QML_DIR dir LIBS ... [KEYRING] [TIMEOUT s])
#
# A Qt Quick Test executable that runs every tst_*.qml in QML_DIR offscreen. The build's
# QML folder is on the engine's import path, so tests `import Vexilon.<F>` exactly as the
# application does and the engine loads each module on first import; LIBS are the
# libraries the test's own C++ uses.
# A C++ object for the tests can be added with SETUP_HEADER: a header defining class
# `QuickTestSetup : public QObject` with the usual quick_test setup slots
# (applicationAvailable, qmlEngineAvailable(QQmlEngine*), cleanupTestCase); when given,
# it replaces the default setup.
set(_VEXILON_QML_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(vexilon_add_quick_test name)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT;QML_DIR;SETUP_HEADER" "LIBS;SOURCES;LABELS" ${ARGN})
  if(T_SETUP_HEADER)
    set(setup_include "#include \"${T_SETUP_HEADER}\"")
    set(setup_class "QuickTestSetup")
  else()
    set(setup_include "")
    set(setup_class "VexilonDefaultQuickSetup")
  endif()
  get_filename_component(qml_dir "${T_QML_DIR}" ABSOLUTE)
  set(main "${CMAKE_CURRENT_BINARY_DIR}/${name}_main.cpp")
  configure_file("${_VEXILON_QML_DIR}/quicktest_main.cpp.in" "${main}" @ONLY)
  add_executable(${name} ${main} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::QuickTest Qt6::Quick Qt6::Qml vexilon_config)
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${qml_dir}")
  set(extra "")
  if(T_KEYRING)
    list(APPEND extra KEYRING)
  endif()
  _vexilon_register(${name} ${extra} TIMEOUT "${T_TIMEOUT}" LABELS "${T_LABELS}")
endfunction()
