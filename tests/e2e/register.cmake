# The registration record, the definition copy and the configuration file
# after installs of the real stub, with the recording setup utility.
add_library(register_e2e_util STATIC ${CMAKE_CURRENT_LIST_DIR}/register_run.cpp
            ${CMAKE_SOURCE_DIR}/tests/stub/register_fixture.cpp)
target_link_libraries(register_e2e_util PUBLIC e2e_util uidriver ryxpack_lib definition)
target_include_directories(register_e2e_util PUBLIC ${CMAKE_SOURCE_DIR}/tests)

ryx_add_gtest(register_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/register_e2e_test.cpp LIBS register_e2e_util)
ryx_add_gtest(config_file_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_file_e2e_test.cpp
              LIBS register_e2e_util)
add_dependencies(register_e2e_test ryxstub ryx_setuprec log_locker)
add_dependencies(config_file_e2e_test ryxstub ryx_setuprec)
