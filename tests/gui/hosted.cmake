# The saver in windows that a saver framework made: painted black, followed in size, one copy
# playing, the companion drawing in the same window.
add_executable(hosted-gui-tests ${CMAKE_CURRENT_LIST_DIR}/hosted_gui_test.cpp)
target_include_directories(hosted-gui-tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(hosted-gui-tests PRIVATE kadenzo-fixtures X11 GTest::gtest GTest::gtest_main
                      kadenzo-warnings)
kadenzo_use_testdriver(hosted-gui-tests)
target_compile_definitions(hosted-gui-tests PRIVATE
  KADENZO_SAVER_PATH="$<TARGET_FILE:kadenzo-saver>"
  KADENZO_COMPANION_PATH="$<TARGET_FILE:kadenzo-companion>")
set_target_properties(hosted-gui-tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(hosted-gui-tests kadenzo-saver kadenzo-companion)
add_test(NAME hosted-gui COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24" $<TARGET_FILE:hosted-gui-tests>)
set_tests_properties(hosted-gui PROPERTIES LABELS gui TIMEOUT 120)
