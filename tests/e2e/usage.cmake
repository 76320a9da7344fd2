ryx_add_gtest(usage_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/usage_test.cpp LIBS e2e_util uidriver)
add_dependencies(usage_e2e_test ryxstub)
