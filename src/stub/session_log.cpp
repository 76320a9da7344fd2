#include "stub/session_log.h"

#include <windows.h>

#include <new>

#include "log/runlog.h"
#include "probes/probes.h"
#include "stub/options.h"
#include "ui/prompter.h"
#include "ui/resources/resource.h"
#include "win/win.h"

namespace {

// RYX_STUB_VERSION comes from the build, which also writes it into the
// version resource.
#define RYX_TEXT_(x) #x
#define RYX_TEXT(x) RYX_TEXT_(x)
constexpr wchar_t kStubVersion[] = L"" RYX_TEXT(RYX_STUB_VERSION);

}  // namespace

std::unique_ptr<CCmpLog> CreateRunLog(const RunOptions& options) {
  wchar_t program[MAX_PATH] = {};
  GetProgramFileName(program, MAX_PATH);
  wchar_t verboseName[MAX_PATH] = {};
  win::FormatBounded(verboseName, MAX_PATH, L"%s.log", program);
  std::unique_ptr<CCmpLog> log(new (std::nothrow) CCmpLog(verboseName, kLogFolder));
  if (!log) return nullptr;
  log->SetStubVersion(kStubVersion);
  log->SetVerbose(options.verboseLog ? 1 : 0);
  return log;
}

bool StartRunLog(CCmpLog& log, const RunOptions& options, Prompter& prompter) {
  if (log.Open() != LOG_OK && !probes::IsMiniNT()) {
    if (options.silent) return false;
    prompter.Tell(IDS_LOG_NOT_OPENED, IDS_CAPTION, MB_ICONWARNING);
  }
  log.WriteHeader();
  return true;
}

void EndRunLog(CCmpLog& log, int32_t value) {
  log.WriteFooter(value);
  log.Close();
}

void LogSessionWithoutRun(const RunOptions& options, const wchar_t* line) {
  std::unique_ptr<CCmpLog> log = CreateRunLog(options);
  if (!log) return;
  try {
    // A log that cannot be opened writes nothing.
    log->Open();
    log->WriteHeader();
    RUNLOG_REPORT(log.get(), LEVEL_ERROR, L"%s", line);
  } catch (const std::bad_alloc&) {
  }
  EndRunLog(*log, 0);
}
