ryx_add_gtest(run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp $<TARGET_OBJECTS:stubres>
  LIBS stubcore ryxpack_lib)
# The install run's sequence in-process, with the machine, the person and the
# setup utility played by the test. One test: its rows share the verbose log
# named after the program, so they run one after the other; alone, since it
# reads its sessions from the machine's shared main log.
ryx_add_gtest(run_sequence_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_sequence_test.cpp $<TARGET_OBJECTS:stubres>
  LIBS stubcore run_e2e_util RUN_SERIAL)
add_dependencies(run_sequence_test ryxstub)
