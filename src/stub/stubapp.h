// The one process-wide application object.
#pragma once

#include <windows.h>

#include <cstdint>

#include "definition/ryxpkg.h"
#include "ryxzip/ryxzip.h"
#include "stub/options.h"

class CCmpLog;

struct StubApp {
  HINSTANCE hInstance = nullptr;
  int32_t result = 1;
  RunOptions options;
  HICON smallIcon = nullptr;
  HICON bigIcon = nullptr;
  CCmpLog* log = nullptr;    // only while an install run is in progress
  ryxzip::ZIP_File archive;  // the program's own file, open for the whole run
  RyxPkg package;            // loaded once at start, read-only afterwards
  // An install run found its "/instpath:" folder in use by another run (its
  // value is then 0; "/msiretcode" tells the caller 1618).
  bool folderBusy = false;
};

extern StubApp theApp;
