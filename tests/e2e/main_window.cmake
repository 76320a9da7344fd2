# The main window of the real stub: what it shows, the keyboard, Install and
# Extract..., one file each in one program.
ryx_add_gtest(main_window_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_display_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/main_window_keyboard_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/main_window_install_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/main_window_extract_test.cpp
  LIBS run_e2e_util
  # focus and activation are shared by every window on the display
  RUN_SERIAL)
add_dependencies(main_window_e2e_test ryxstub ryxstub_probeseam ryx_setuprec)

add_executable(main_window_lang_e2e_test ${CMAKE_CURRENT_LIST_DIR}/main_window_lang_test.cpp)
target_link_libraries(main_window_lang_e2e_test PRIVATE e2e_util uidriver ryxpack_lib GTest::gtest_main)
add_dependencies(main_window_lang_e2e_test ryxstub)
foreach(lang en_US ja_JP zh_CN)
  string(SUBSTRING ${lang} 0 2 code)
  add_test(NAME main_window_lang_e2e_test.${code}
    COMMAND bash ${RYX_WINECTL} ${CMAKE_BINARY_DIR} run
            env LANG=${lang}.UTF-8 LC_ALL=${lang}.UTF-8 RYX_TEST_LANG=${code}
            wine $<TARGET_FILE:main_window_lang_e2e_test>)
  # Another language rewrites the prefix's regional settings: alone.
  set_tests_properties(main_window_lang_e2e_test.${code} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120 RUN_SERIAL TRUE)
endforeach()
