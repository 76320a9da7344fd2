# The machine-wide folders (logs, definition copies) and "/instpath:"
# folders of the real stub: links and planted folders refused, the caller's
# files kept, everything the run made removed. They put the machine's log
# and copy folders aside and read the shared main log, so they run alone.
ryx_add_gtest(folders_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folders_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/stub/wineside.cpp
  LIBS run_e2e_util RUN_SERIAL TIMEOUT 600)
add_dependencies(folders_e2e_test ryxstub ryxstub_probeseam ryx_setuprec)
