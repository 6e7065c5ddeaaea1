# The saver with Kadenzo Notes as its companion: chords light the screen, silence leaves it dark.
foreach(manager none openbox)
  add_test(NAME notes-gui-${manager}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -s "-screen 0 1024x768x24"
                   ${CMAKE_CURRENT_LIST_DIR}/notes_gui_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_CURRENT_LIST_DIR}/notes ${manager})
  set_tests_properties(notes-gui-${manager} PROPERTIES LABELS gui TIMEOUT 90)
endforeach()
