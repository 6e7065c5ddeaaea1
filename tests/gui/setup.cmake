# The setup dialog and the song chooser, driven with xdotool on an Xvfb display.
add_executable(setup-gui-files ${CMAKE_CURRENT_LIST_DIR}/setup_gui_files.cpp)
target_link_libraries(setup-gui-files PRIVATE kadenzo-fixtures kadenzo-warnings)
set_target_properties(setup-gui-files PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# Each on a bare display and under the window managers a desktop has: a dialog is a managed
# window there, placed and focused by the window manager.
foreach(wm none openbox icewm)
  set(suffix "")
  if(NOT wm STREQUAL none)
    set(suffix .${wm})
  endif()
  add_test(NAME setup-dialogs-gui${suffix}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24" -w ${wm}
                   ${CMAKE_CURRENT_LIST_DIR}/setup_dialogs_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(setup-dialogs-gui${suffix} PROPERTIES LABELS gui TIMEOUT 60)
  # Setup and the stop signals, and the message box of settings that could not be saved.
  add_test(NAME setup-stop-gui${suffix}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24" -w ${wm}
                   ${CMAKE_CURRENT_LIST_DIR}/setup_stop_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(setup-stop-gui${suffix} PROPERTIES LABELS gui TIMEOUT 60)
  # A drop-down list of over 200 savers: on the screen, by wheel, by letter, at the choice.
  add_test(NAME dropdown-gui${suffix}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24" -w ${wm}
                   ${CMAKE_CURRENT_LIST_DIR}/dropdown_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(dropdown-gui${suffix} PROPERTIES LABELS gui TIMEOUT 60)
endforeach()
