#include "log/cmplog.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "log/logfile.h"
#include "log/logtext.h"
#include "win/win.h"

using cmplog::FormatText;
using cmplog::JoinText;
using cmplog::WideText;
using cmplog::WriteText;

namespace {

constexpr std::size_t kMain = 0;
constexpr std::size_t kVerbose = 1;

const wchar_t kMainFileName[] = L"ryxsetup.log";

const wchar_t kVerboseHeader[] =
    L"===========================================================================\r\n"
    L"Source:          %s\r\n"
    L"Version:         %s\r\n"
    L"Stub Version:    %s\r\n"
    L"Log Date:        %s\r\n"
    L"\r\n"
    L"Verbose Log Session Start ...\r\n"
    L"\r\n";
const wchar_t kMainHeader[] =
    L"===========================================================================\r\n"
    L"Source:          %s\r\n"
    L"Version:         %s\r\n"
    L"Log Date:        %s\r\n"
    L"\r\n"
    L"Log Session Start...\r\n"
    L"\r\n";
const wchar_t kFooter[] =
    L"\r\n\r\nLog Session End. [%s]\r\n"
    L"Return Code (%d)\r\n"
    L"===========================================================================\r\n"
    L"\r\n";

// Level word of the main log and the plain verbose routes; levels above
// LEVEL_CRITICAL have none.
const wchar_t* LevelWord(LogLevel level) {
  switch (level) {
    case LEVEL_WARNING:
      return L"**WARNING** - ";
    case LEVEL_ERROR:
      return L"**ERROR** - ";
    case LEVEL_CRITICAL:
      return L"**CRITICAL** - ";
    default:
      return L"";
  }
}

// Expands the folder (environment references) into the target, which then
// ends with a backslash; false when it needs more than MAX_PATH characters.
bool SetUpTarget(const wchar_t* folder, const wchar_t* fileName, LogTarget* target) {
  *target = LogTarget{};
  target->file = INVALID_HANDLE_VALUE;
  DWORD needed = ExpandEnvironmentStringsW(folder ? folder : L"", nullptr, 0);
  if (needed == 0 || needed > MAX_PATH) return false;
  DWORD n = ExpandEnvironmentStringsW(folder ? folder : L"", target->folder, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return false;
  std::size_t length = wcslen(target->folder);
  if (length > 0 && !win::IsSeparator(target->folder[length - 1])) {
    if (length + 1 >= MAX_PATH) return false;
    target->folder[length] = L'\\';
    target->folder[length + 1] = L'\0';
  }
  const std::size_t nameRoom = sizeof(target->fileName) / sizeof(target->fileName[0]);
  wcsncpy(target->fileName, fileName ? fileName : L"", nameRoom - 1);
  target->fileName[nameRoom - 1] = L'\0';
  return true;
}

bool BuildPath(const LogTarget& target, wchar_t* path, std::size_t capacity) {
  return win::FormatBounded(path, capacity, L"%s%s", target.folder, target.fileName);
}

void Write(LogTarget* target, const WideText& text) {
  if (target) WriteText(target->file, &target->turnMissed, text);
}

bool OpenTarget(LogTarget& target) {
  if (target.open) return true;
  wchar_t path[MAX_PATH];
  target.file = BuildPath(target, path, MAX_PATH) ? cmplog::OpenLogFile(target.folder, path)
                                                  : INVALID_HANDLE_VALUE;
  if (target.file == INVALID_HANDLE_VALUE) return false;
  target.open = 1;
  return true;
}

}  // namespace

CCmpLog::CCmpLog(const wchar_t* verboseFileName, const wchar_t* verboseFolder)
    : CCmpLog(verboseFileName, verboseFolder, kLogFolder) {}

CCmpLog::CCmpLog(const wchar_t* verboseFileName, const wchar_t* verboseFolder,
                 const wchar_t* mainFolder) {
  targets_.reserve(2);
  LogTarget target;
  if (!SetUpTarget(mainFolder, kMainFileName, &target)) {
    status_ = LOG_ERR_PATH;
    return;
  }
  targets_.push_back(target);
  if (!SetUpTarget(verboseFolder, verboseFileName, &target)) {
    status_ = LOG_ERR_PATH;
    return;
  }
  targets_.push_back(target);
}

CCmpLog::~CCmpLog() { CloseTargets(); }

int CCmpLog::Open() {
  // A log whose construction failed has no complete set of files to open:
  // it stays silent rather than write one of them.
  if (status_ != LOG_OK || targets_.size() <= kVerbose) return LOG_ERR_OPEN;
  // The verbose log first: when it cannot be opened the main log stays
  // closed as well.
  if (verbose_ && !OpenTarget(targets_[kVerbose])) return LOG_ERR_OPEN;
  if (!OpenTarget(targets_[kMain])) return LOG_ERR_OPEN;
  return LOG_OK;
}

int CCmpLog::Close() { return CloseTargets(); }

int CCmpLog::CloseTargets() {
  int result = LOG_OK;
  for (std::size_t index : {kVerbose, kMain}) {
    if (index >= targets_.size() || !targets_[index].open) continue;
    if (!CloseHandle(targets_[index].file)) result = LOG_ERR_CLOSE;
    targets_[index].open = 0;
    targets_[index].file = INVALID_HANDLE_VALUE;
  }
  return result;
}

LogTarget* CCmpLog::OpenedTarget(std::size_t index) {
  if (index >= targets_.size() || !targets_[index].open) return nullptr;
  if (index == kVerbose && !verbose_) return nullptr;
  return &targets_[index];
}

void CCmpLog::WriteHeader() {
  wchar_t date[255];
  wchar_t source[MAX_PATH];
  wchar_t version[32];
  FormatLogDateTime(date, 255);
  GetProgramFileName(source, MAX_PATH);
  // No version resource: the field stays empty.
  if (!GetProgramFileVersion(version, 32)) version[0] = L'\0';

  if (LogTarget* verbose = OpenedTarget(kVerbose))
    Write(verbose,
          FormatText(kVerboseHeader, source, version, stubVersion_ ? stubVersion_ : L"", date));
  if (LogTarget* main = OpenedTarget(kMain))
    Write(main, FormatText(kMainHeader, source, version, date));
}

void CCmpLog::WriteLine(LogRoute route, LogLevel level, const wchar_t* sourceFile, int sourceLine,
                        const wchar_t* format, ...) {
  wchar_t time[255];
  FormatLogTime(time, 255);

  const bool located = route == ROUTE_VERBOSE_LOCATED || route == ROUTE_BOTH_LOCATED;
  const bool toMain = route == ROUTE_MAIN || route == ROUTE_BOTH_LOCATED || route == ROUTE_BOTH;
  const bool toVerbose = route >= ROUTE_VERBOSE_LOCATED && route <= ROUTE_BOTH;
  LogTarget* main = toMain ? OpenedTarget(kMain) : nullptr;
  LogTarget* verbose = toVerbose ? OpenedTarget(kVerbose) : nullptr;
  // The step trace is followed whether or not its file is written, so that
  // an end of the run knows whether a step waits for its outcome.
  if (!toVerbose && !main) return;

  va_list args;
  va_start(args, format);
  WideText message = FormatText(format, args);
  va_end(args);
  if (toVerbose && !message.empty()) {
    const wchar_t last = message.data()[message.size() - 1];
    verboseLineOpen_ = last != L'\n' && last != L'\r';
  }
  if (!main && !verbose) return;

  // Level word or prefix and message go out as one piece per file, so that
  // another process's line can never land between them.
  const wchar_t* word = LevelWord(level);
  if (main) Write(main, JoinText(word, wcslen(word), message));
  if (!verbose) return;
  if (!located) {
    Write(verbose, JoinText(word, wcslen(word), message));
    return;
  }
  wchar_t prefix[1024] = L"";
  if (level <= LEVEL_CRITICAL) {
    // No source file given: the name is left empty.
    const wchar_t* name = sourceFile ? cmplog::PathLastComponent(sourceFile) : L"";
    win::FormatBounded(prefix, 1024, L"[%s]::%.260s[%d] %s", time, name, sourceLine, word);
  }
  Write(verbose, JoinText(prefix, wcslen(prefix), message));
}

void CCmpLog::WriteFooter(int returnCode) {
  wchar_t time[255];
  FormatLogTime(time, 255);
  LogTarget* verbose = OpenedTarget(kVerbose);
  LogTarget* main = OpenedTarget(kMain);
  if (!verbose && !main) return;
  WideText footer = FormatText(kFooter, time, returnCode);
  Write(verbose, footer);
  Write(main, footer);
}

CCmpLog* CCmpLog::SetVerbose(int flag) {
  verbose_ = flag;
  return this;
}

bool CCmpLog::GetTargetPath(std::size_t index, wchar_t* buffer, std::size_t capacity) const {
  if (!buffer || capacity == 0 || index >= targets_.size()) return false;
  return BuildPath(targets_[index], buffer, capacity);
}
