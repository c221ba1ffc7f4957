# The reference manual: docs/manual.md rendered to manual.pdf beside the
# shell's executable by a small Qt host tool.
add_executable(kelmara-makemanual ${CMAKE_CURRENT_LIST_DIR}/manual/makemanual.cpp)
target_link_libraries(kelmara-makemanual PRIVATE Qt6::Gui)
set_target_properties(kelmara-makemanual PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(KELMARA_MANUAL_SOURCE ${PROJECT_SOURCE_DIR}/docs/manual.md)
set(KELMARA_MANUAL_PDF ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/manual.pdf)
file(GLOB KELMARA_MANUAL_PICTURES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/screenshots/*.png)
add_custom_command(OUTPUT ${KELMARA_MANUAL_PDF}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:kelmara-makemanual> ${KELMARA_MANUAL_SOURCE} ${KELMARA_MANUAL_PDF}
  DEPENDS kelmara-makemanual ${KELMARA_MANUAL_SOURCE} ${KELMARA_MANUAL_PICTURES}
  COMMENT "Rendering the reference manual"
  VERBATIM)
add_custom_target(kelmara-manual ALL DEPENDS ${KELMARA_MANUAL_PDF})
add_dependencies(kelmara-gui kelmara-manual)

# The program start registers the compiled-in images once there are any.
if(KELMARA_IMAGES)
  target_compile_definitions(kelmara-gui PRIVATE KELMARA_HAS_IMAGES)
endif()
