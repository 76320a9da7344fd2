// The program's entry sequence and its exit-code rules.
#pragma once

#include <windows.h>

#include <cstdint>

#include "stub/run_platform.h"

// How the entry sequence ended; the exit code depends on it.
enum class EntryPath {
  UsageHelp,          // the usage dialog was shown: always 1
  ArchiveUnreadable,  // the program file holds no archive: 0, inverted on request
  ExtractOnly,        // "/extract:": the run's own 1 or 0 (also without an archive)
  Normal,             // every other end: the run result, inverted on request
};

// Exit code of the process. `result` is the run result; `isAgentParent` is
// consulted only on the paths that invert and only without "/dosretcode".
int ExitCodeFor(EntryPath path, int32_t result, bool dosRetCode, bool (*isAgentParent)());

// Exit code under "/msiretcode", the convention deployment tools apply to
// Windows installers by default: 0 installed, 3010 installed with a restart
// required, 1602 closed or declined, 1603 failed (an unreadable package
// included; 1618 when the failure was a working folder another installation
// holds); any other result (the setup utility's own code after the map)
// passes through. The usage help and an extract-only run keep their codes;
// the parent process is not consulted.
int MsiExitCodeFor(EntryPath path, int32_t result, bool folderBusy = false);

// True when the immediate parent process's executable is "lumagent.exe".
bool IsLaunchedByAgent();

// Writes the two-letter code for translated definition texts ("en" unless the
// system default language is French, Spanish, German, Italian, Japanese or
// Chinese). `code` holds at least 3 characters.
void DetectLanguage(wchar_t* code);

// Maps an ISO 639 language name as the locale reports it ("fr", "zh", ...)
// to its code: one of the six itself, "en" for any other.
const wchar_t* LanguageCodeFor(const wchar_t* iso639Name);

// The whole entry sequence: the program's wWinMain, with the machine
// answers its main chose (an empty place takes the real answer).
int RunEntry(HINSTANCE instance, const wchar_t* commandLine, const RunPlatform& platform);
