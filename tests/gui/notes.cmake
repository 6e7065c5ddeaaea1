# The saver with Kadenzo Notes as its companion: chords light the screen, silence leaves it dark;
# on a bare display and under each window manager.
foreach(wm none openbox icewm)
  add_test(NAME notes-gui-${wm}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -w ${wm}
                   -s "-screen 0 1024x768x24"
                   ${CMAKE_CURRENT_LIST_DIR}/notes_gui_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_CURRENT_LIST_DIR}/notes)
  set_tests_properties(notes-gui-${wm} PROPERTIES LABELS gui TIMEOUT 90)
endforeach()

# At 192 dpi (Xft.dpi) the picture is drawn twice as large as at 96.
add_test(NAME notes-gui-dpi
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/notes_dpi_test.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_CURRENT_LIST_DIR}/notes)
set_tests_properties(notes-gui-dpi PROPERTIES LABELS gui TIMEOUT 90)
