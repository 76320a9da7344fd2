# The package file a run reads: swapped before the stub opens it, and tried
# by another process while the stub holds it.
add_executable(ryx_pkgtouch WIN32 ${CMAKE_CURRENT_LIST_DIR}/pkgtouch/pkgtouch.cpp)
target_link_options(ryx_pkgtouch PRIVATE -municode)

ryx_add_gtest(package_file_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_file_test.cpp
  LIBS run_e2e_util TIMEOUT 600)
add_dependencies(package_file_e2e_test ryxstub ryx_setuprec ryx_pkgtouch)
