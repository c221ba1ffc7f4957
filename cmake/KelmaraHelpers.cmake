# kelmara_add_gtest(<name> SOURCES ...): a GoogleTest executable linked to the
# engine core, registered with CTest. KELMARA_ENGINE is the built engine, for
# tests that run it as a whole process.
function(kelmara_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kelmara_core kelmara_test_support GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/tests/engine)
  target_compile_definitions(${name} PRIVATE
    KELMARA_ENGINE="$<TARGET_FILE:kelmara>"
    KELMARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(${name} kelmara)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()

# kelmara_add_qtest(<name> SOURCES ...): a Qt Test executable linked to the
# shell library, run on the offscreen platform with its own settings folder.
function(kelmara_add_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kelmara_shell Qt6::Test)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/shell ${PROJECT_SOURCE_DIR}/tests/shell ${PROJECT_SOURCE_DIR}/tests/shell/support)
  target_compile_definitions(${name} PRIVATE
    KELMARA_ENGINE="$<TARGET_FILE:kelmara>"
    KELMARA_ENGINE_DIR="$<TARGET_FILE_DIR:kelmara>"
    KELMARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(${name} kelmara)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}-config;HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}-home")
endfunction()
