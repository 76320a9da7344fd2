# Working folder operations and the system restart. Both programs change
# what every other test could see (pending deletions at restart, drive
# letters), so they run alone.
add_executable(holdfile ${CMAKE_CURRENT_LIST_DIR}/holdfile.cpp)
target_link_options(holdfile PRIVATE -municode)

ryx_add_gtest(workdir_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workdir_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wineside.cpp
  LIBS stubcore
  RUN_SERIAL)
add_dependencies(workdir_test holdfile)

ryx_add_gtest(reboot_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reboot_test.cpp ${CMAKE_CURRENT_LIST_DIR}/boxwatch.cpp
          ${CMAKE_CURRENT_LIST_DIR}/wineside.cpp $<TARGET_OBJECTS:stubres>
  LIBS stubcore
  RUN_SERIAL)

# One run per "/instpath:" folder and the clean-up of a run that never
# ended; pending deletions at restart, so alone as well.
ryx_add_gtest(workjournal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workjournal_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wineside.cpp
  LIBS stubcore
  RUN_SERIAL)
