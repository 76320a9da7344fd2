ryx_add_gtest(register_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/register_test.cpp ${CMAKE_CURRENT_LIST_DIR}/register_fixture.cpp
  LIBS stubcore ryxpack_lib e2e_util)
ryx_add_gtest(config_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_file_test.cpp ${CMAKE_CURRENT_LIST_DIR}/register_fixture.cpp
  LIBS stubcore ryxpack_lib e2e_util)
