# The first input of any kind ends the saver and its companion, and nothing typed reaches the
# program behind: a table of inputs, without a window manager and under openbox and icewm.
add_executable(key-witness ${CMAKE_CURRENT_LIST_DIR}/key_witness.cpp)
target_link_libraries(key-witness PRIVATE X11 kadenzo-warnings)
set_target_properties(key-witness PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
foreach(wm none openbox icewm)
  add_test(NAME input-table-gui.${wm}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh -w ${wm}
                   ${CMAKE_CURRENT_LIST_DIR}/input_table_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(input-table-gui.${wm} PROPERTIES LABELS gui TIMEOUT 180)
endforeach()

# Nothing outside (a stopped sound server, a log that is a FIFO) holds the saver: a key or SIGTERM
# still ends it within a second, its grab released.
add_test(NAME outside-hang-gui
         COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/with_xvfb.sh
                 ${CMAKE_CURRENT_LIST_DIR}/outside_hang_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(outside-hang-gui PROPERTIES LABELS gui TIMEOUT 120)
