// The one process-wide application object.
#pragma once

#include <windows.h>

#include <cstdint>

#include "stub/options.h"

struct StubApp {
  HINSTANCE hInstance = nullptr;
  int32_t result = 1;
  RunOptions options;
  HICON smallIcon = nullptr;
  HICON bigIcon = nullptr;
};

extern StubApp theApp;
