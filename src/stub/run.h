// The install and extract run on the package, and what it asks of the
// machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "probes/probes.h"

// The machine answers an install run needs. The program's main chooses them
// once, before the run: the product uses RealRunPlatform; a test build of the
// stub hands in its own, so that no answer is ever read from outside the
// program.
struct RunPlatform {
  // The WMI service, manufacturer and SMBIOS answers for one run.
  std::unique_ptr<probes::SystemProbes> (*makeProbes)() = nullptr;
  // Bytes available to this user on the volume of the current folder;
  // false when the query fails.
  bool (*freeBytes)(uint64_t* bytes) = nullptr;
  // The restart after an install whose value is 2, when allowed.
  void (*reboot)() = nullptr;
  // Told that an install run's extraction into `folder` is done and its
  // utility held; only a test build of the stub has one (it waits there
  // while the test tries to swap what was extracted).
  void (*extracted)(const wchar_t* folder) = nullptr;
};

RunPlatform RealRunPlatform();
void SetRunPlatform(const RunPlatform& platform);
const RunPlatform& CurrentRunPlatform();

// After an install run: the restart through the run platform when the run's
// result is 2 and a reboot is allowed at this moment (the option, or the
// user's yes to the reboot question).
void RebootWhenAsked(int32_t result);

// An install run (install true) or an extract run (install false) on
// theApp's archive and definition. folder: the target of a command-line
// extraction, null otherwise. silent: no windows and no message boxes.
// Returns 0 when the run stopped; otherwise the translated setup result
// (install) or 1 (extract).
int32_t RunSequence(HWND owner, const wchar_t* folder, bool install, bool silent);

// The main window could not be made (no display: a service, session 0), so
// nothing ran: a session of the main log says so, with the value 0.
void LogNoMainWindow();
