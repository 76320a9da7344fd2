# The native package builder (scripts/build-host.sh) against ryxpack.exe:
# the same packages byte for byte, the same command output, and a native
# package installed by the real stub under Wine. The script runs natively
# (no emulator): it starts the Windows programs through winectl.sh itself.
add_test(NAME ryxpack_native_e2e
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/ryxpack_native.sh" "${CMAKE_BINARY_DIR}")
set_tests_properties(ryxpack_native_e2e PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
