// The program's entry sequence and its exit-code rules.
#pragma once

#include <windows.h>

#include <cstdint>

// How the entry sequence ended; the exit code depends on it.
enum class EntryPath {
  UsageHelp,          // the usage dialog was shown: always 1
  ArchiveUnreadable,  // the program file holds no archive: always 0
  ExtractOnly,        // "/extract:": the run's own 1 or 0
  Normal,             // every other end: the run result, inverted on request
};

// Exit code of the process. `result` is the run result; `isAgentParent` is
// consulted only on the normal path and only without "/dosretcode".
int ExitCodeFor(EntryPath path, int32_t result, bool dosRetCode, bool (*isAgentParent)());

// True when the immediate parent process's executable is "lumagent.exe".
bool IsLaunchedByAgent();

// Writes the two-letter code for translated definition texts ("en" unless the
// system default language is French, Spanish, German, Italian, Japanese or
// Chinese). `code` holds at least 3 characters.
void DetectLanguage(wchar_t* code);

// Maps an English language name as the locale reports it to its code ("en"
// when it is none of the six).
const wchar_t* LanguageCodeFor(const wchar_t* englishName);

// The whole entry sequence: the program's wWinMain.
int RunEntry(HINSTANCE instance, const wchar_t* commandLine);
