// What one run of the package works on, handed in by the program's entry,
// and what it hands back.
#pragma once

#include <windows.h>

#include <cstdint>

#include "stub/options.h"
#include "stub/run_platform.h"

class CCmpLog;
class Prompter;
class RyxPkg;
class SetupLauncher;
namespace ryxzip {
class ZIP_File;
}

struct RunContext {
  RunContext(const RunOptions& options, const RyxPkg& package, const ryxzip::ZIP_File& archive,
             const RunPlatform& platform, Prompter& prompter)
      : options(options),
        package(package),
        archive(archive),
        platform(platform),
        prompter(prompter) {}

  const RunOptions& options;
  const RyxPkg& package;            // loaded once, only read
  const ryxzip::ZIP_File& archive;  // the program's own file, open for the whole process
  const RunPlatform& platform;      // the machine's answers
  Prompter& prompter;               // everything shown and asked

  // An install run, or an extract run.
  bool install = true;
  // The main window when the run is one of its commands; none otherwise.
  HWND owner = nullptr;
  // The folder the command line names: an install's "/instpath:" (none: a
  // new temporary folder), an extraction's "/extract:" (none: the user
  // picks one).
  const wchar_t* folder = nullptr;
  // The notification icon's picture while the setup utility runs.
  HICON icon = nullptr;
  // The process's own command line: its arguments go on to the setup utility.
  const wchar_t* commandLine = L"";
  // What starts the setup utility; none: a process of its own.
  SetupLauncher* launcher = nullptr;
  // The install run's log while the run has one; set by the run itself.
  CCmpLog* log = nullptr;
};

// How a run ended.
struct RunOutcome {
  // 0 when the run stopped; otherwise the translated setup result (install)
  // or 1 (extract).
  int32_t value = 0;
  // A restart may follow a value of 2: "/reboot", or the user's answer to
  // the restart question, which replaces it.
  bool restartAllowed = false;
  // The "/instpath:" folder was in use by another run (the value is then 0).
  bool folderBusy = false;
  // The run destroyed its window (the main window's dialog ends with it).
  bool ownerEnded = false;
};
