ryx_add_gtest(usage_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/usage_test.cpp LIBS e2e_util uidriver)
add_dependencies(usage_e2e_test ryxstub)

# The same dialog in Japanese and Chinese: the whole test program runs in that
# language, so that the stub it starts does too.
add_executable(usage_lang_e2e_test ${CMAKE_CURRENT_LIST_DIR}/usage_lang_test.cpp)
target_link_libraries(usage_lang_e2e_test PRIVATE e2e_util uidriver GTest::gmock GTest::gtest_main)
add_dependencies(usage_lang_e2e_test ryxstub)
foreach(lang ja_JP zh_CN)
  string(SUBSTRING ${lang} 0 2 code)
  add_test(NAME usage_lang_e2e_test.${code}
    COMMAND bash ${RYX_WINECTL} ${CMAKE_BINARY_DIR} run
            env LANG=${lang}.UTF-8 LC_ALL=${lang}.UTF-8 RYX_TEST_LANG=${code}
            wine $<TARGET_FILE:usage_lang_e2e_test>)
  # A process started in another language rewrites the prefix's regional
  # settings, which every other program running then would read: alone.
  set_tests_properties(usage_lang_e2e_test.${code} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120 RUN_SERIAL TRUE)
endforeach()
