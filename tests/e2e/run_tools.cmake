# Programs the run's end-to-end tests start: the setup utility that records
# what it was given, and the stub with test answers for the machine.
add_executable(ryx_setuprec WIN32 ${CMAKE_CURRENT_LIST_DIR}/setuprec/setuprec.cpp)
target_link_options(ryx_setuprec PRIVATE -municode)
target_link_libraries(ryx_setuprec PRIVATE shell32)

add_executable(ryxstub_probeseam WIN32 ${CMAKE_CURRENT_LIST_DIR}/probeseam/probeseam_main.cpp
               ${CMAKE_SOURCE_DIR}/src/stub/ryxstub.rc $<TARGET_OBJECTS:stubres>)
target_include_directories(ryxstub_probeseam PRIVATE ${CMAKE_BINARY_DIR}/src/stub ${CMAKE_SOURCE_DIR}/src/stub
                           ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ryxstub_probeseam PRIVATE stubcore)
target_link_options(ryxstub_probeseam PRIVATE -municode)
# The icon is drawn while the product is built.
add_dependencies(ryxstub_probeseam ryxstub)
