# The example package of docs/authoring.md, built by examples/hello/build.sh
# and installed silently.
add_test(NAME example_package_e2e
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/example_package_test.sh" "${CMAKE_BINARY_DIR}")
set_tests_properties(example_package_e2e PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
