ryx_add_gtest(main_window_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
  LIBS run_e2e_util
  # focus and activation are shared by every window on the display
  RUN_SERIAL)
add_dependencies(main_window_e2e_test ryxstub ryxstub_probeseam ryx_setuprec)
