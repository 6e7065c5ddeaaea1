# The saver on a real display: a full-screen black window without a cursor that a key ends.
add_executable(saver-gui-tests ${CMAKE_CURRENT_LIST_DIR}/saver_gui_test.cpp)
target_include_directories(saver-gui-tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(saver-gui-tests PRIVATE kadenzo-fixtures X11 Xfixes GTest::gtest
                      GTest::gtest_main kadenzo-warnings)
target_compile_definitions(saver-gui-tests PRIVATE
  KADENZO_SAVER_PATH="$<TARGET_FILE:kadenzo-saver>")
set_target_properties(saver-gui-tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(saver-gui-tests kadenzo-saver)
# -retro gives the root window its patterned background, so a black screenshot means the
# saver's window covers the screen.
# On a bare display, and under the window managers a desktop has.
foreach(wm none openbox icewm)
  set(name saver-gui)
  if(NOT wm STREQUAL none)
    set(name saver-gui.${wm})
  endif()
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24 -retro"
                   -w ${wm} $<TARGET_FILE:saver-gui-tests>)
  set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT 60)
endforeach()
