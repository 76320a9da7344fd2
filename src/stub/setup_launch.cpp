#include "stub/setup_launch.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "log/runlog.h"
#include "ryxzip/ryxzip.h"
#include "stub/stubapp.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

namespace {

// Appends to a fixed buffer; once a piece does not fit, the text is spoiled
// and stays refused.
class TextBuilder {
 public:
  TextBuilder(wchar_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
    if (capacity_ > 0) buffer_[0] = L'\0';
  }
  void Append(const wchar_t* text) {
    if (!text || !ok_) return;
    size_t n = wcslen(text);
    if (capacity_ == 0 || n >= capacity_ - length_) {
      ok_ = false;
      return;
    }
    wmemcpy(buffer_ + length_, text, n + 1);
    length_ += n;
  }
  bool Ok() const { return ok_ && capacity_ > 0; }

 private:
  wchar_t* buffer_;
  size_t capacity_;
  size_t length_ = 0;
  bool ok_ = true;
};

// Waits for the utility in 100-millisecond slices, dispatching the thread's
// messages between them so that the windows keep working.
void WaitDispatching(HANDLE process) {
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

void ShowOwner(HWND owner) {
  if (!owner) return;
  ShowWindow(owner, SW_SHOW);
  ShowWindow(owner, SW_RESTORE);
}

// Exit code 2 outside a silent run: the user decides about the reboot, which
// replaces whatever "/reboot" had said.
void AskRebootQuestion(HWND owner) {
  constexpr int kChars = 1024;
  wchar_t required[kChars], question[kChars], caption[kChars], text[2 * kChars + 8];
  LoadResourceString(IDS_REBOOT_REQUIRED, required, kChars);
  LoadResourceString(IDS_REBOOT_QUESTION, question, kChars);
  LoadResourceString(IDS_REBOOT_CAPTION, caption, kChars);
  win::FormatBounded(text, sizeof text / sizeof text[0], L"%s\r\n\r\n%s", required, question);
  ShowOwner(owner);
  int answer = MessageBoxW(owner, text, caption, MB_YESNO);
  if (owner) ShowWindow(owner, SW_HIDE);
  theApp.options.rebootAllowed = (answer == IDYES);
}

void ReportStartFailure(HWND owner, const wchar_t* command, bool silent) {
  CCmpLog* log = theApp.log;
  RUNLOG_REPORT(log, LEVEL_CRITICAL, L"Unable to start setup utility - %s\r\n\r\n", command);
  wchar_t shortCommand[MAX_PATH + 1];
  wcsncpy_s(shortCommand, MAX_PATH + 1, command, _TRUNCATE);
  constexpr int kChars = 2048;
  wchar_t format[kChars], text[kChars + MAX_PATH];
  LoadResourceString(IDS_SETUP_NOT_STARTED, format, kChars);
  win::FormatBounded(text, sizeof text / sizeof text[0], format, shortCommand);
  RUNLOG_REPORT(log, LEVEL_NONE, L"%s", text);
  RUNLOG_REPORT(log, LEVEL_NONE, L"\r\n");
  if (!silent) {
    wchar_t caption[256];
    LoadResourceString(IDS_CAPTION, caption, 256);
    ShowOwner(owner);
    MessageBoxW(owner, text, caption, MB_ICONERROR);
  }
}

// Starts the utility and waits for it. False when it could not be started:
// then there is no exit code of the utility to translate.
bool LaunchAndWait(HWND owner, const wchar_t* workFolder, wchar_t* commandLine, bool silent,
                   DWORD* exitCode) {
  const wchar_t* command = theApp.package.GetInstallCommand();
  CCmpLog* log = theApp.log;
  RUNLOG_REPORT(log, LEVEL_NONE, L"\r\nExecuting setup utility - %s...\r\n\r\n", command);
  RUNLOG_ANNOUNCE(log, L"    - Setup utility command line: %s\r\n", commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  const DWORD flags = NORMAL_PRIORITY_CLASS | (silent ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE);
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, silent ? TRUE : FALSE, flags, nullptr,
                      workFolder, &startup, &info)) {
    ReportStartFailure(owner, command, silent);
    return false;
  }
  win::Handle process(info.hProcess), thread(info.hThread);
  WaitDispatching(info.hProcess);
  RUNLOG_REPORT(log, LEVEL_NONE, L"Setup utility completed.\r\n\r\n");
  if (!GetExitCodeProcess(info.hProcess, exitCode)) *exitCode = 0;
  return true;
}

bool HasArgvSpecial(const wchar_t* token) { return wcspbrk(token, L" \t\"") != nullptr; }

// The install command is a file of the package: it is started elevated, so
// it may not name anything outside the working folder. A quote would end the
// quoted path early and let the rest of the command climb out of it.
bool IsConfinedCommand(const wchar_t* command) {
  return ryxzip::IsSafeEntryName(command) && !wcschr(command, L'"');
}

// Why the command line was not built, for the trace.
const wchar_t* CommandRefusal(const wchar_t* command) {
  if (!command || !command[0]) return L"the definition names no install command";
  if (wcschr(command, L'"')) return L"it holds a quote";
  if (win::IsSeparator(command[0])) return L"it starts at the root of a drive";
  if (wcschr(command, L':')) return L"it names a drive or a stream (a colon)";
  if (!ryxzip::IsSafeEntryName(command))
    return L"it leaves the working folder (\"..\") or names a device";
  return L"the command line would be longer than 32,767 characters";
}

}  // namespace

std::wstring QuoteSetupArgument(const wchar_t* token) {
  if (!token) token = L"";
  if (token[0] && !HasArgvSpecial(token)) return token;
  std::wstring quoted = L"\"";
  for (const wchar_t* c = token;; ++c) {
    size_t backslashes = 0;
    while (*c == L'\\') {
      ++backslashes;
      ++c;
    }
    if (*c == L'\0') {
      // Doubled, so that the closing quote stays a quote.
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += *c;
  }
  quoted += L'"';
  return quoted;
}

bool BuildSetupArguments(const RyxPkg& package, const wchar_t* commandLine, wchar_t* output,
                         size_t capacity) {
  if (!commandLine || !output || capacity == 0) return false;
  output[0] = L'\0';
  const wchar_t* command = package.GetInstallCommand();
  if (!command || !IsConfinedCommand(command)) return false;
  TextBuilder text(output, capacity);
  text.Append(command);
  text.Append(L"\" ");
  text.Append(package.GetInstallCommandParams());
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
  win::LocalMemory tokens(argv);
  if (argv) {
    for (int i = 1; i < count; ++i) {
      text.Append(L" ");
      // The caller's token is quoted so that the utility's split gives it
      // back whole; a replacement is the package's own command-line text
      // and goes in as written, like the command parameters.
      const wchar_t* mapped = package.MapArgument(argv[i]);
      text.Append(mapped == argv[i] ? QuoteSetupArgument(mapped).c_str() : mapped);
    }
  }
  if (!text.Ok()) output[0] = L'\0';
  return text.Ok();
}

bool BuildSetupCommandLine(const wchar_t* workFolder, const wchar_t* arguments, wchar_t* output,
                           size_t capacity) {
  if (!workFolder || !arguments || !output || capacity == 0) return false;
  TextBuilder text(output, capacity);
  text.Append(L"\"");
  text.Append(workFolder);
  size_t n = wcslen(workFolder);
  if (n == 0 || workFolder[n - 1] != L'\\') text.Append(L"\\");
  text.Append(arguments);
  if (!text.Ok()) output[0] = L'\0';
  return text.Ok();
}

bool RunSetupUtility(HWND owner, const wchar_t* workFolder, bool silent, int32_t* value) {
  CCmpLog* log = theApp.log;
  auto arguments = std::make_unique<wchar_t[]>(kSetupCommandChars);
  auto commandLine = std::make_unique<wchar_t[]>(kSetupCommandChars);
  RUNLOG_ANNOUNCE(log, L"Building installation command line... ");
  if (!BuildSetupArguments(theApp.package, GetCommandLineW(), arguments.get(),
                           kSetupCommandChars) ||
      !BuildSetupCommandLine(workFolder, arguments.get(), commandLine.get(), kSetupCommandChars)) {
    RUNLOG_ERROR(log, L"Installation command line failed to build.\r\n");
    RUNLOG_CLOSE(log, L"Failed!\r\n");
    const wchar_t* command = theApp.package.GetInstallCommand();
    RUNLOG_ANNOUNCE(log, L"    - The install command [%s] was refused: %s.\r\n",
                    command ? command : L"", CommandRefusal(command));
    return false;
  }
  RUNLOG_CLOSE(log, L"Done.\r\n");

  DWORD exitCode = 1;  // a silent dry run stands in for the utility with success
  if (!(theApp.options.silent && theApp.options.dryRun) &&
      !LaunchAndWait(owner, workFolder, commandLine.get(), silent, &exitCode)) {
    // No code of the utility: the map must not turn this into a success.
    *value = 0;
    return true;
  }

  RUNLOG_ANNOUNCE(log, L"Translating return code... ");
  *value = theApp.package.MapReturnCode(static_cast<int32_t>(exitCode));
  RUNLOG_CLOSE(log, L"Done.\r\n");
  // The utility's own code, as a support engineer looks it up in its
  // documentation, beside what the package's map made of it.
  if (theApp.options.silent && theApp.options.dryRun) {
    RUNLOG_ANNOUNCE(
        log, L"    - Dry run: exit code 1 stood in for the setup utility, translated to %d.\r\n",
        *value);
  } else {
    RUNLOG_ANNOUNCE(log, L"    - Setup utility exit code %d, translated to %d.\r\n",
                    static_cast<int32_t>(exitCode), *value);
  }
  // The question follows what the run will report: a utility's 3010 mapped
  // to 2 asks, a 2 mapped to anything else does not.
  if (*value == 2 && !theApp.options.silent) AskRebootQuestion(owner);
  return true;
}
