// The machine answers a run needs. The program's main chooses them once,
// before the run: the product uses RealRunPlatform; a test build of the stub
// hands in its own, so that no answer is ever read from outside the program.
#pragma once

#include <cstdint>
#include <memory>

#include "probes/probes.h"

class Prompter;
struct RunOptions;

struct RunPlatform {
  // The WMI service, manufacturer and SMBIOS answers for one run.
  std::unique_ptr<probes::SystemProbes> (*makeProbes)() = nullptr;
  // Bytes available to this user on the volume of the current folder;
  // false when the query fails.
  bool (*freeBytes)(uint64_t* bytes) = nullptr;
  // The restart after an install whose value is 2, when allowed.
  void (*reboot)(const RunOptions& options, Prompter& prompter) = nullptr;
  // Told that an install run's extraction into `folder` is done and its
  // utility held; only a test build of the stub has one (it waits there
  // while the test tries to swap what was extracted).
  void (*extracted)(const wchar_t* folder) = nullptr;
};

// The real machine's answers.
RunPlatform RealRunPlatform();

// `platform` with the real answer in every place it leaves empty.
RunPlatform CompletedRunPlatform(const RunPlatform& platform);
