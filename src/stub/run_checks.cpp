// The log of an install run and the machine checks before extraction.
#include <windows.h>

#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "log/runlog.h"
#include "stub/run.h"
#include "stub/run_steps.h"
#include "stub/stubapp.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

namespace {

constexpr wchar_t kLogFolder[] = L"%systemdrive%\\ryxsystem\\log\\";
// RYX_STUB_VERSION comes from the build, which also writes it into the
// version resource.
#define RYX_TEXT_(x) #x
#define RYX_TEXT(x) RYX_TEXT_(x)
constexpr wchar_t kStubVersion[] = L"" RYX_TEXT(RYX_STUB_VERSION);
constexpr int kMessageChars = 32768;  // the longest string-table text fits

// A string-table text for a log report.
std::unique_ptr<wchar_t[]> LoadText(UINT id) {
  auto text = std::make_unique<wchar_t[]>(kMessageChars);
  LoadResourceString(id, text.get(), kMessageChars);
  return text;
}

bool WmiServiceAvailable(probes::SystemProbes& probes, bool silent) {
  CCmpLog* log = theApp.log;
  RUNLOG_ANNOUNCE(log, L"Validating WMI service is available... ");
  if (!probes.IsWmiServiceRunning()) {
    RUNLOG_REPORT(log, LEVEL_ERROR, L"\r\n\r\n%s\r\n\r\n", LoadText(IDS_WMI_MISSING).get());
    if (!silent) ShowMessage(nullptr, IDS_WMI_MISSING, IDS_CAPTION, MB_ICONERROR);
    theApp.result = 0;
    return false;
  }
  RUNLOG_CLOSE(log, L"Done.\r\n");
  return true;
}

bool NotAVirtualGuest(probes::SystemProbes& probes, bool silent) {
  CCmpLog* log = theApp.log;
  // The manufacturers are read even when the package allows virtual guests.
  probes::ManufacturerTexts texts = {};
  probes.ReadManufacturers(texts);
  RUNLOG_ANNOUNCE(log, L"Checking for virtualized environment... ");
  if (!theApp.package.IsVirtualizationAllowed() &&
      probes::IsVirtualGuest(texts.computerSystem, texts.computerSystemModel, texts.bios)) {
    RUNLOG_REPORT(
        log, LEVEL_ERROR, L"\r\n\r\n%s\r\n\r\n",
        L"Execution currently not supported in Server Virtualized Guest operating systems.");
    if (!silent) ShowMessage(nullptr, IDS_VIRTUAL_GUEST, IDS_CAPTION, MB_ICONERROR);
    theApp.result = 0;
    return false;
  }
  RUNLOG_CLOSE(log, L"Done.\r\n");
  return true;
}

// The caution tells the user to leave the flash, so it offers the way out:
// OK goes on, Cancel stops. Only OK goes on; a box that cannot be shown
// (0) stops as well.
int AskTpmCaution() {
  auto text = LoadText(IDS_TPM_CAUTION);
  auto caption = LoadText(IDS_CAPTION);
  return MessageBoxW(nullptr, text.get(), caption.get(), MB_OKCANCEL | MB_ICONWARNING);
}

LogLevel LevelOf(probes::TpmReportLevel level) {
  return level == probes::TpmReportLevel::kWarning ? LEVEL_WARNING : LEVEL_ERROR;
}

bool TpmAllowsRun(probes::SystemProbes& probes, bool silent) {
  CCmpLog* log = theApp.log;
  RUNLOG_ANNOUNCE(log, L"Checking TPM state...\r\n");
  std::vector<BYTE> bytes;
  probes.ReadSmbiosTable(bytes);
  std::optional<probes::SmbiosTable> table;
  if (!bytes.empty()) table.emplace(bytes.data(), bytes.size());
  RUNLOG_ANNOUNCE(log, L"    - Retrieving SMBIOS table... ");
  const BYTE* structure = table ? table->FindStructure(probes::kTpmStructureType) : nullptr;
  RUNLOG_CLOSE(log, L"Done.\r\n");
  if (!structure) return true;

  RUNLOG_ANNOUNCE(log, L"    - Reading TPM state... ");
  const BYTE state = probes::GetTpmState(structure);
  RUNLOG_CLOSE(log, L"Done.\r\n");
  probes::TpmDecision decision = probes::DecideTpmCaution(
      state, theApp.package.GetSwKeyExpectedPath(), silent, theApp.options.tpmBypass);
  if (decision.announce) RUNLOG_ANNOUNCE(log, L"%s", decision.announce);
  if (decision.showMessage) {
    decision = probes::ApplyTpmAnswer(decision, AskTpmCaution() == IDOK);
  }
  if (decision.reportCaution) {
    RUNLOG_REPORT(log, LevelOf(decision.reportLevel), L"\r\n\r\n%s\r\n\r\n",
                  LoadText(IDS_TPM_CAUTION).get());
  }
  return !decision.stop;
}

}  // namespace

std::unique_ptr<CCmpLog> CreateRunLog() {
  wchar_t program[MAX_PATH] = {};
  GetProgramFileName(program, MAX_PATH);
  wchar_t verboseName[MAX_PATH] = {};
  win::FormatBounded(verboseName, MAX_PATH, L"%s.log", program);
  std::unique_ptr<CCmpLog> log(new (std::nothrow) CCmpLog(verboseName, kLogFolder));
  if (!log) return nullptr;
  log->SetStubVersion(kStubVersion);
  log->SetVerbose(theApp.options.verboseLog ? 1 : 0);
  return log;
}

bool StartRunLog(bool silent) {
  std::unique_ptr<CCmpLog> created = CreateRunLog();
  if (!created) throw std::bad_alloc();
  CCmpLog* log = created.release();
  theApp.log = log;
  if (log->Open() != LOG_OK && !probes::IsMiniNT()) {
    if (silent) return false;
    ShowMessage(nullptr, IDS_LOG_NOT_OPENED, IDS_CAPTION, MB_ICONWARNING);
  }
  log->WriteHeader();
  return true;
}

void EndRunLog(int32_t value) {
  CCmpLog* log = theApp.log;
  if (!log) return;
  log->WriteFooter(value);
  log->Close();
  delete log;
  theApp.log = nullptr;
}

void LogNoMainWindow() {
  // Outside any run, so out of memory ends here; a log that cannot be
  // opened writes nothing, and there is no one to show a message to.
  try {
    StartRunLog(true);
    RUNLOG_REPORT(theApp.log, LEVEL_ERROR,
                  L"Unable to show the main package window.  Nothing was installed.\r\n");
  } catch (const std::bad_alloc&) {
  }
  EndRunLog(0);
}

bool InstallAllowed() {
  const wchar_t* disabled = theApp.package.GetSetting(L"DISABLE_INSTALL_BUTTON");
  if (disabled && wcscmp(disabled, L"1") == 0) return false;
  return theApp.package.GetInstallCommand() != nullptr;
}

bool PassSystemChecks(bool silent) {
  // The probes live on this frame only: they are gone before extraction.
  std::unique_ptr<probes::SystemProbes> probes = CurrentRunPlatform().makeProbes();
  if (!probes) return false;  // no memory for them: nothing can be checked
  return WmiServiceAvailable(*probes, silent) && NotAVirtualGuest(*probes, silent) &&
         TpmAllowsRun(*probes, silent);
}
