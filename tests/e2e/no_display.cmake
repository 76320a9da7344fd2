# The stub where no window can be made: the test program (and so the stub it
# starts) runs with the display gone from its environment, unset or naming
# no server. It reads the shared main log: alone.
add_executable(no_display_e2e_test ${CMAKE_CURRENT_LIST_DIR}/no_display_test.cpp)
target_link_libraries(no_display_e2e_test PRIVATE run_e2e_util GTest::gtest_main)
add_dependencies(no_display_e2e_test ryxstub ryx_setuprec)
foreach(form unset invalid)
  if(form STREQUAL unset)
    set(display_env -u DISPLAY)
  else()
    set(display_env DISPLAY=:65000)
  endif()
  add_test(NAME no_display_e2e_test.${form}
    COMMAND bash ${RYX_WINECTL} ${CMAKE_BINARY_DIR} run
            env ${display_env} wine $<TARGET_FILE:no_display_e2e_test>)
  set_tests_properties(no_display_e2e_test.${form} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 RUN_SERIAL TRUE)
endforeach()
