# The definition's texts in the system's language: the whole test program
# runs under that language's LANG and LC_ALL, so that the stub it starts does
# too. Korean is none of the definition's languages: English texts.
add_executable(definition_lang_e2e_test ${CMAKE_CURRENT_LIST_DIR}/definition_lang_test.cpp $<TARGET_OBJECTS:stubres>)
target_include_directories(definition_lang_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(definition_lang_e2e_test PRIVATE e2e_util uidriver ryxpack_lib GTest::gtest GTest::gtest_main)
add_dependencies(definition_lang_e2e_test ryxstub)
foreach(row zh_CN:zh fr_FR:fr ja_JP:ja ko_KR:en)
  string(REPLACE ":" ";" parts ${row})
  list(GET parts 0 locale)
  list(GET parts 1 code)
  add_test(NAME definition_lang_e2e_test.${locale}
    COMMAND bash ${RYX_WINECTL} ${CMAKE_BINARY_DIR} run
            env LANG=${locale}.UTF-8 LC_ALL=${locale}.UTF-8 RYX_TEST_LANG=${code}
            wine $<TARGET_FILE:definition_lang_e2e_test>)
  # A process started in another language rewrites the prefix's regional
  # settings, which every other program running then would read: alone.
  set_tests_properties(definition_lang_e2e_test.${locale} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120 RUN_SERIAL TRUE)
endforeach()
