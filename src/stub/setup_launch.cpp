#include "stub/setup_launch.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include <zlib.h>

#include "log/runlog.h"
#include "ryxzip/ryxzip.h"
#include "safefolder/safefolder.h"
#include "definition/ryxpkg.h"
#include "stub/run_context.h"
#include "ui/prompter.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

namespace {

constexpr DWORD kReadChunk = 64 * 1024;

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

void ReportStartFailure(RunContext& run, const wchar_t* command) {
  CCmpLog* log = run.log;
  RUNLOG_REPORT(log, LEVEL_CRITICAL, L"Unable to start setup utility - %s\r\n\r\n", command);
  wchar_t shortCommand[MAX_PATH + 1];
  wcsncpy_s(shortCommand, MAX_PATH + 1, command, _TRUNCATE);
  constexpr int kChars = 2048;
  wchar_t format[kChars], text[kChars + MAX_PATH];
  LoadResourceString(IDS_SETUP_NOT_STARTED, format, kChars);
  win::FormatBounded(text, sizeof text / sizeof text[0], format, shortCommand);
  RUNLOG_REPORT(log, LEVEL_NONE, L"%s", text);
  RUNLOG_REPORT(log, LEVEL_NONE, L"\r\n");
  run.prompter.TellOverShownWindow(text, MB_ICONERROR);
}

// Starts the utility and waits for it. False when it could not be started:
// then there is no exit code of the utility to translate.
bool LaunchAndWait(RunContext& run, SetupLauncher& launcher, const wchar_t* workFolder,
                   wchar_t* commandLine, HeldSetupUtility* utility, DWORD* exitCode) {
  const wchar_t* command = run.package.GetInstallCommand();
  CCmpLog* log = run.log;
  RUNLOG_REPORT(log, LEVEL_NONE, L"\r\nExecuting setup utility - %s...\r\n\r\n", command);
  RUNLOG_ANNOUNCE(log, L"    - Setup utility command line: %s\r\n", commandLine);
  // A file that is not the one the extraction left is never started. A
  // silent run's utility has no window of its own either.
  const bool started =
      utility && utility->Held() && launcher.Start(commandLine, workFolder, run.options.silent);
  if (utility) utility->Release();
  if (!started) {
    ReportStartFailure(run, command);
    return false;
  }
  *exitCode = launcher.Wait();
  RUNLOG_REPORT(log, LEVEL_NONE, L"Setup utility completed.\r\n\r\n");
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

// A folder held open without delete sharing cannot be renamed while it is
// held (the listing access makes the handle take part in sharing). The
// handle is the folder itself, never what a link in its place leads to: a
// link is refused.
HANDLE HoldFolder(const wchar_t* path) {
  HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof(tag)) ||
      !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// The archive's file entry by the command's name, compared as Windows
// compares file names; of several, the last one, which is what the
// extraction left on disk.
const ryxzip::ZIP_FileEntry* FindUtilityEntry(const ryxzip::ZIP_File& archive,
                                              const wchar_t* command) {
  const ryxzip::ZIP_FileEntry* found = nullptr;
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* entry = archive.GetEntry(i);
    // The name as the extraction wrote it.
    const wchar_t* name = entry ? entry->wideName : nullptr;
    if (!name) continue;
    const size_t length = wcslen(name);
    if (length == 0 || win::IsSeparator(name[length - 1]) || length != wcslen(command)) continue;
    bool same = true;
    for (size_t c = 0; c < length && same; ++c) {
      same = (win::IsSeparator(name[c]) && win::IsSeparator(command[c])) ||
             CompareStringOrdinal(name + c, 1, command + c, 1, TRUE) == CSTR_EQUAL;
    }
    if (same) found = entry;
  }
  return found;
}

// Size and CRC-32 of what the handle reads, from its start.
bool HoldsEntryBytes(HANDLE file, const ryxzip::ZIP_FileEntry& entry) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart != entry.uncompressedSize) return false;
  auto buffer = std::make_unique<unsigned char[]>(kReadChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  DWORD got = 0;
  while (ReadFile(file, buffer.get(), kReadChunk, &got, nullptr) && got > 0) {
    crc = crc32(crc, buffer.get(), got);
    total += got;
  }
  return total == entry.uncompressedSize && crc == entry.crc32;
}

}  // namespace

bool HeldSetupUtility::Hold(const ryxzip::ZIP_File& archive, const wchar_t* workFolder,
                            const wchar_t* command) {
  Release();
  if (!workFolder || !command || !IsConfinedCommand(command)) return false;
  const ryxzip::ZIP_FileEntry* entry = FindUtilityEntry(archive, command);
  wchar_t path[MAX_PATH + 1];
  if (!entry || !win::JoinPath(path, MAX_PATH + 1, workFolder, command)) return false;
  for (wchar_t* c = path; *c; ++c) {
    if (*c == L'/') *c = L'\\';
  }
  // The working folder and every folder below it on the way to the file.
  // The levels above it are the run's own concern (a protected temporary
  // folder; an "/instpath:" chain checked when it was made), and may well be
  // links on a machine whose temporary folder was moved.
  const size_t base = wcslen(workFolder);
  for (size_t i = base > 0 ? base - 1 : 0; path[i]; ++i) {
    if (path[i] != L'\\') continue;
    wchar_t level[MAX_PATH + 1];
    const size_t length = i == 2 ? 3 : i;  // "D:\" keeps its backslash
    wmemcpy(level, path, length);
    level[length] = L'\0';
    HANDLE held = HoldFolder(level);
    if (held == INVALID_HANDLE_VALUE) {
      Release();
      return false;
    }
    folders_.push_back(held);
  }
  HANDLE file = safefolder::OpenPlainFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  file_.Reset(file);
  if (!file_.Valid() || !HoldsEntryBytes(file_.Get(), *entry)) {
    Release();
    return false;
  }
  return true;
}

bool ProcessLauncher::Start(wchar_t* commandLine, const wchar_t* workFolder, bool withoutWindow) {
  process_.Reset();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  const DWORD flags =
      NORMAL_PRIORITY_CLASS | (withoutWindow ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE);
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, withoutWindow ? TRUE : FALSE, flags,
                      nullptr, workFolder, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  process_.Reset(info.hProcess);
  return true;
}

// Waits in 100-millisecond slices, dispatching the thread's messages between
// them so that the windows keep working.
DWORD ProcessLauncher::Wait() {
  if (!process_) return 0;
  while (WaitForSingleObject(process_.Get(), 100) == WAIT_TIMEOUT) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.Get(), &code)) code = 0;
  process_.Reset();
  return code;
}

void HeldSetupUtility::Release() {
  file_.Reset();
  for (HANDLE folder : folders_) CloseHandle(folder);
  folders_.clear();
}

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

bool RunSetupUtility(RunContext& run, const wchar_t* workFolder, HeldSetupUtility* utility,
                     int32_t* value, bool* restartAllowed) {
  CCmpLog* log = run.log;
  auto arguments = std::make_unique<wchar_t[]>(kSetupCommandChars);
  auto commandLine = std::make_unique<wchar_t[]>(kSetupCommandChars);
  RUNLOG_ANNOUNCE(log, L"Building installation command line... ");
  if (!BuildSetupArguments(run.package, run.commandLine, arguments.get(), kSetupCommandChars) ||
      !BuildSetupCommandLine(workFolder, arguments.get(), commandLine.get(), kSetupCommandChars)) {
    RUNLOG_ERROR(log, L"Installation command line failed to build.\r\n");
    RUNLOG_CLOSE(log, L"Failed!\r\n");
    const wchar_t* command = run.package.GetInstallCommand();
    RUNLOG_ANNOUNCE(log, L"    - The install command [%s] was refused: %s.\r\n",
                    command ? command : L"", CommandRefusal(command));
    return false;
  }
  RUNLOG_CLOSE(log, L"Done.\r\n");

  // A silent dry run stands in for the utility with success.
  const bool dryRun = run.options.silent && run.options.dryRun;
  DWORD exitCode = 1;
  ProcessLauncher process;
  SetupLauncher& launcher = run.launcher ? *run.launcher : process;
  if (!dryRun && !LaunchAndWait(run, launcher, workFolder, commandLine.get(), utility, &exitCode)) {
    // No code of the utility: the map must not turn this into a success.
    *value = 0;
    return true;
  }

  RUNLOG_ANNOUNCE(log, L"Translating return code... ");
  *value = run.package.MapReturnCode(static_cast<int32_t>(exitCode));
  RUNLOG_CLOSE(log, L"Done.\r\n");
  // The utility's own code, as a support engineer looks it up in its
  // documentation, beside what the package's map made of it.
  if (dryRun) {
    RUNLOG_ANNOUNCE(
        log, L"    - Dry run: exit code 1 stood in for the setup utility, translated to %d.\r\n",
        *value);
  } else {
    RUNLOG_ANNOUNCE(log, L"    - Setup utility exit code %d, translated to %d.\r\n",
                    static_cast<int32_t>(exitCode), *value);
  }
  // The question follows what the run will report: a utility's 3010 mapped
  // to 2 asks, a 2 mapped to anything else does not. The answer replaces
  // whatever "/reboot" had said; a silent run asks nothing.
  if (*value == 2) *restartAllowed = run.prompter.AskRestart(*restartAllowed);
  return true;
}
