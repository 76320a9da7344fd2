#include <windows.h>

#include "stub/entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  return RunEntry(instance, commandLine);
}
