# The companion's words, or their absence, with no display and when its display goes away.
add_test(NAME companion-display-gui
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/companion_display_test.sh
                 $<TARGET_FILE:kadenzo-companion>)
set_tests_properties(companion-display-gui PROPERTIES LABELS gui TIMEOUT 60)
