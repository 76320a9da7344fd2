#include <windows.h>

#include "stub/entry.h"
#include "stub/run_platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  // The product asks the real machine.
  return RunEntry(instance, commandLine, RealRunPlatform());
}
