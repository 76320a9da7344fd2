#include <windows.h>

#include <clocale>

#include "stub/entry.h"
#include "stub/run_platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  // The user's locale for the whole run, set once before anything else: the
  // definition code reads a definition's Shift_JIS pairs with mbstowcs and
  // matches attribute values with towupper, both under it.
  std::setlocale(LC_ALL, "");
  // The product asks the real machine.
  return RunEntry(instance, commandLine, RealRunPlatform());
}
