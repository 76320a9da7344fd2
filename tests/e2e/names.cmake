# Entry names of the real stub's install when the user's language has
# another ANSI code page than the system's: Wine takes the system locale
# from LC_CTYPE and the user's (and so the thread's) from LC_MESSAGES. A
# process started in another language rewrites the prefix's regional
# settings, which every other program running then would read: alone.
add_executable(names_e2e_test ${CMAKE_CURRENT_LIST_DIR}/names_e2e_test.cpp)
target_link_libraries(names_e2e_test PRIVATE run_e2e_util GTest::gtest GTest::gtest_main)
add_dependencies(names_e2e_test ryxstub ryx_setuprec)
add_test(NAME names_e2e_test
  COMMAND bash ${RYX_WINECTL} ${CMAKE_BINARY_DIR} run
          env -u LC_ALL -u LANG LC_CTYPE=ja_JP.UTF-8 LC_MESSAGES=en_US.UTF-8
          wine $<TARGET_FILE:names_e2e_test>)
set_tests_properties(names_e2e_test PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 RUN_SERIAL TRUE)
