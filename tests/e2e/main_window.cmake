ryx_add_gtest(main_window_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
  LIBS e2e_util uidriver ryxpack_lib
  # focus and activation are shared by every window on the display
  RUN_SERIAL)
add_dependencies(main_window_e2e_test ryxstub)
