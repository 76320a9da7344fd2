#include <windows.h>

#include "stub/entry.h"
#include "stub/run.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  // The product asks the real machine.
  SetRunPlatform(RealRunPlatform());
  return RunEntry(instance, commandLine);
}
