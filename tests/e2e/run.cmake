# The install and extract run end to end: the real stub (and the stub with
# test answers) on packages around the recording setup utility.
add_library(run_e2e_util STATIC ${CMAKE_CURRENT_LIST_DIR}/run_util.cpp)
target_include_directories(run_e2e_util PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(run_e2e_util PUBLIC e2e_util uidriver ryxpack_lib GTest::gtest)

set(RYX_RUN_PROGRAMS ryxstub ryxstub_probeseam ryx_setuprec)

# Runs that may share the machine with every other test.
ryx_add_gtest(run_install_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_install_test.cpp
  LIBS run_e2e_util TIMEOUT 600)
add_dependencies(run_install_e2e_test ${RYX_RUN_PROGRAMS})

# Runs whose logs are compared whole: they read the shared main log and stop
# the prefix's WMI service, so they run alone.
ryx_add_gtest(run_log_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_log_test.cpp $<TARGET_OBJECTS:stubres>
  LIBS run_e2e_util RUN_SERIAL TIMEOUT 600)
target_include_directories(run_log_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_dependencies(run_log_e2e_test ${RYX_RUN_PROGRAMS} log_locker)

ryx_add_gtest(run_extract_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_extract_test.cpp
  LIBS run_e2e_util TIMEOUT 600)
add_dependencies(run_extract_e2e_test ${RYX_RUN_PROGRAMS})

ryx_add_gtest(run_ui_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_ui_test.cpp
  LIBS run_e2e_util TIMEOUT 600)
add_dependencies(run_ui_e2e_test ${RYX_RUN_PROGRAMS})
