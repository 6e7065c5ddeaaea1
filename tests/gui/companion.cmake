# The companion's words, or their absence, with no display and when its display goes away.
add_test(NAME companion-display-gui
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/companion_display_test.sh
                 $<TARGET_FILE:kadenzo-companion>)
set_tests_properties(companion-display-gui PROPERTIES LABELS gui TIMEOUT 60)

# What the saver started ends with it, also what left the companion's group and also when the
# saver itself is killed: a table of companions by ends, bare and under openbox.
foreach(wm none openbox)
  add_test(NAME companion-end-gui.${wm}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -w ${wm}
                   ${CMAKE_CURRENT_LIST_DIR}/companion_end_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(companion-end-gui.${wm} PROPERTIES LABELS gui TIMEOUT 90)
endforeach()
