# A package of the real stub signed with osslsigncode (made at build time by
# make-signed-package.sh), whose certificate table the test enlarges to carry
# a second archive.
set(RYX_SIGNED_DIR "${CMAKE_CURRENT_BINARY_DIR}/signed")
add_custom_command(
  OUTPUT "${RYX_SIGNED_DIR}/signed-stub.exe"
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/make-signed-package.sh" "$<TARGET_FILE:ryxstub>" "${RYX_SIGNED_DIR}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make-signed-package.sh" ryxstub
  COMMENT "Signing a package of the stub with osslsigncode")
add_custom_target(signed_package_fixture ALL DEPENDS "${RYX_SIGNED_DIR}/signed-stub.exe")

ryx_add_gtest(signed_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signed_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/ryxzip/cert_fixture.cpp
  LIBS run_e2e_util ryxpack_lib TIMEOUT 300)
target_compile_definitions(signed_e2e_test PRIVATE RYX_SIGNED_DIR="${RYX_SIGNED_DIR}")
add_dependencies(signed_e2e_test signed_package_fixture ryxstub)
