ryx_add_gtest(run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp $<TARGET_OBJECTS:stubres>
  LIBS stubcore ryxpack_lib)
