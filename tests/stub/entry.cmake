ryx_add_gtest(options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_test.cpp LIBS stubcore)
ryx_add_gtest(entry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp
          $<TARGET_OBJECTS:stubres>
  LIBS stubcore)
