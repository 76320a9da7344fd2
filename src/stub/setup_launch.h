// The setup utility of an install run: its command line, its start, the
// wait for its end, the reboot question and the translation of its exit
// code.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/win.h"

class RyxPkg;
struct RunContext;
namespace ryxzip {
class ZIP_File;
}

// Capacity of the argument text and of the full command line: all that
// CreateProcess accepts (32,767 characters with the terminator). A line that
// does not fit is refused, never cut: a cut line would run the utility with
// other arguments than the caller gave.
inline constexpr size_t kSetupCommandChars = 32767;

// A token written so that CommandLineToArgvW (and the C runtime's split) give
// it back unchanged: a token without blanks, tabs or quotes stays as it is;
// any other one, and an empty one, is quoted, with its inner quotes escaped
// and the backslashes before a quote (or before the closing quote) doubled.
std::wstring QuoteSetupArgument(const wchar_t* token);

// The argument text: the install command, a quote, a blank, the command
// parameters, then for every token of commandLine after the program path a
// blank and either the token's replacement from the argument map, as the
// package wrote it, or the unmapped token written by QuoteSetupArgument.
// False when an argument is missing, the package names no install command,
// the command reaches outside the working folder (a ".." component, a drive,
// a leading separator, a quote), or the text does not fit.
bool BuildSetupArguments(const RyxPkg& package, const wchar_t* commandLine, wchar_t* output,
                         size_t capacity);

// The full command line: a quote, the working folder, a backslash (unless the
// folder ends with one) and the argument text. False when it does not fit.
bool BuildSetupCommandLine(const wchar_t* workFolder, const wchar_t* arguments, wchar_t* output,
                           size_t capacity);

// The setup utility as the extraction left it, held from then until its
// start, so that what starts is the package's file and nothing put at its
// name later: open with read sharing only (no writer, no rename, no delete),
// the working folder and every folder below it down to its own held against
// renames (none of them a link), and its
// bytes those of the archive's entry by that name (size and CRC-32, read
// through the held handle).
class HeldSetupUtility {
 public:
  // False (nothing held) when the command names no file entry of the
  // archive, reaches outside workFolder, or the file there is not that
  // entry's (another file, a link, a second name, other bytes).
  bool Hold(const ryxzip::ZIP_File& archive, const wchar_t* workFolder, const wchar_t* command);
  bool Held() const { return file_.Valid(); }
  void Release();

  HeldSetupUtility() = default;
  ~HeldSetupUtility() { Release(); }
  HeldSetupUtility(const HeldSetupUtility&) = delete;
  HeldSetupUtility& operator=(const HeldSetupUtility&) = delete;

 private:
  std::vector<HANDLE> folders_;
  win::Handle file_;
};

// Starts the setup utility and waits for its end.
class SetupLauncher {
 public:
  virtual ~SetupLauncher() = default;
  // False when it could not be started. withoutWindow: a silent run's
  // utility, which gets no console window and the stub's handles.
  virtual bool Start(wchar_t* commandLine, const wchar_t* workFolder, bool withoutWindow) = 0;
  // Waits for the started utility to end, the thread's messages dispatched
  // meanwhile; its exit code, 0 when it cannot be read.
  virtual DWORD Wait() = 0;
};

// The utility as a process of its own.
class ProcessLauncher : public SetupLauncher {
 public:
  bool Start(wchar_t* commandLine, const wchar_t* workFolder, bool withoutWindow) override;
  DWORD Wait() override;

 private:
  win::Handle process_;
};

// The setup utility's part of an install run, logged through the run's log:
// builds the command line from the run's command line, runs the utility in
// workFolder through the run's launcher (a process when it has none) (or stands in for it with 1 in
// a silent dry run) and translates the exit code; a translated 2 asks the restart question through
// the run's prompter, whose answer replaces *restartAllowed. The utility starts only while
// `utility` holds it, and is let go once the start returned. False when the command line could not
// be built (the run then ends with 0); otherwise *value is the translated code, or 0 (not
// translated) when the utility could not be started.
bool RunSetupUtility(RunContext& run, const wchar_t* workFolder, HeldSetupUtility* utility,
                     int32_t* value, bool* restartAllowed);
