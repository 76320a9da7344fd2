ryx_add_gtest(entry_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp LIBS e2e_util uidriver ryxpack_lib)
add_dependencies(entry_e2e_test ryxstub)
