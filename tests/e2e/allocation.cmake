# Out of memory end to end: the stub with an allocation seam, made to fail
# one allocation after another of a silent install.
add_executable(ryxstub_allocseam WIN32 ${CMAKE_CURRENT_LIST_DIR}/allocseam/allocseam_main.cpp
               ${CMAKE_SOURCE_DIR}/src/stub/ryxstub.rc $<TARGET_OBJECTS:stubres>)
target_include_directories(ryxstub_allocseam PRIVATE ${CMAKE_BINARY_DIR}/src/stub ${CMAKE_SOURCE_DIR}/src/stub
                           ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ryxstub_allocseam PRIVATE stubcore)
target_link_options(ryxstub_allocseam PRIVATE -municode)
# The resource script's icon is drawn while the stub is built.
add_dependencies(ryxstub_allocseam ryxstub)

ryx_add_gtest(allocation_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/allocation_test.cpp
  LIBS run_e2e_util TIMEOUT 900)
add_dependencies(allocation_e2e_test ryxstub_allocseam ryx_setuprec)
