// The setup utility of an install run: its command line, its start, the
// wait for its end, the reboot question and the translation of its exit
// code.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class RyxPkg;

// Capacity of the argument text and of the full command line: all that
// CreateProcess accepts (32,767 characters with the terminator). A line that
// does not fit is refused, never cut: a cut line would run the utility with
// other arguments than the caller gave.
inline constexpr size_t kSetupCommandChars = 32767;

// The argument text: the install command, a quote, a blank, the command
// parameters, then for every token of commandLine after the program path a
// blank and the token's replacement from the argument map (the token itself
// when unmapped), without the token's quotes. False when an argument is
// missing, the package names no install command, or the text does not fit.
bool BuildSetupArguments(const RyxPkg& package, const wchar_t* commandLine, wchar_t* output,
                         size_t capacity);

// The full command line: a quote, the working folder, a backslash (unless the
// folder ends with one) and the argument text. False when it does not fit.
bool BuildSetupCommandLine(const wchar_t* workFolder, const wchar_t* arguments, wchar_t* output,
                           size_t capacity);

// Step 17 of an install run, logged through theApp.log: builds the command
// line from the process's own, runs the utility in workFolder (or stands in
// for it with 1 in a silent dry run), asks the reboot question after an exit
// code 2 in a run that is not silent, and translates the exit code. False
// when the command line could not be built (the run then ends with 0);
// otherwise *value is the translated code.
bool RunSetupUtility(HWND owner, const wchar_t* workFolder, bool silent, int32_t* value);
