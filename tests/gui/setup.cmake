# The setup dialog and the song chooser, driven with xdotool on an Xvfb display.
add_executable(setup-gui-files ${CMAKE_CURRENT_LIST_DIR}/setup_gui_files.cpp)
target_link_libraries(setup-gui-files PRIVATE kadenzo-fixtures kadenzo-warnings)
set_target_properties(setup-gui-files PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME setup-dialogs-gui
         COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24"
                 ${CMAKE_CURRENT_LIST_DIR}/setup_dialogs_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(setup-dialogs-gui PROPERTIES LABELS gui TIMEOUT 60)
# Setup and the stop signals, and the message box of settings that could not be saved.
add_test(NAME setup-stop-gui
         COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24"
                 ${CMAKE_CURRENT_LIST_DIR}/setup_stop_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(setup-stop-gui PROPERTIES LABELS gui TIMEOUT 60)
