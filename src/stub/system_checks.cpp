#include "stub/system_checks.h"

#include <windows.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <vector>

#include "definition/ryxpkg.h"
#include "log/runlog.h"
#include "stub/run_context.h"
#include "ui/prompter.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"

namespace {

bool WmiServiceAvailable(RunContext& run, probes::SystemProbes& probes) {
  CCmpLog* log = run.log;
  RUNLOG_ANNOUNCE(log, L"Validating WMI service is available... ");
  if (!probes.IsWmiServiceRunning()) {
    RUNLOG_REPORT(log, LEVEL_ERROR, L"\r\n\r\n%s\r\n\r\n", LoadResourceText(IDS_WMI_MISSING).get());
    run.prompter.Tell(IDS_WMI_MISSING, IDS_CAPTION, MB_ICONERROR);
    return false;
  }
  RUNLOG_CLOSE(log, L"Done.\r\n");
  return true;
}

bool NotAVirtualGuest(RunContext& run, probes::SystemProbes& probes) {
  CCmpLog* log = run.log;
  // The manufacturers are read even when the package allows virtual guests.
  probes::ManufacturerTexts texts = {};
  probes.ReadManufacturers(texts);
  RUNLOG_ANNOUNCE(log, L"Checking for virtualized environment... ");
  if (!run.package.IsVirtualizationAllowed() &&
      probes::IsVirtualGuest(texts.computerSystem, texts.computerSystemModel, texts.bios)) {
    RUNLOG_REPORT(
        log, LEVEL_ERROR, L"\r\n\r\n%s\r\n\r\n",
        L"Execution currently not supported in Server Virtualized Guest operating systems.");
    run.prompter.Tell(IDS_VIRTUAL_GUEST, IDS_CAPTION, MB_ICONERROR);
    return false;
  }
  RUNLOG_CLOSE(log, L"Done.\r\n");
  return true;
}

LogLevel LevelOf(probes::TpmReportLevel level) {
  return level == probes::TpmReportLevel::kWarning ? LEVEL_WARNING : LEVEL_ERROR;
}

bool TpmAllowsRun(RunContext& run, probes::SystemProbes& probes) {
  CCmpLog* log = run.log;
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
      state, run.package.GetSwKeyExpectedPath(), run.options.silent, run.options.tpmBypass);
  if (decision.announce) RUNLOG_ANNOUNCE(log, L"%s", decision.announce);
  if (decision.showMessage) {
    decision = probes::ApplyTpmAnswer(decision, run.prompter.ConfirmTpmCaution());
  }
  if (decision.reportCaution) {
    RUNLOG_REPORT(log, LevelOf(decision.reportLevel), L"\r\n\r\n%s\r\n\r\n",
                  LoadResourceText(IDS_TPM_CAUTION).get());
  }
  return !decision.stop;
}

}  // namespace

bool InstallAllowed(const RyxPkg& package) {
  const wchar_t* disabled = package.GetSetting(L"DISABLE_INSTALL_BUTTON");
  if (disabled && wcscmp(disabled, L"1") == 0) return false;
  return package.GetInstallCommand() != nullptr;
}

bool PassSystemChecks(RunContext& run) {
  // The probes live on this frame only: they are gone before extraction.
  std::unique_ptr<probes::SystemProbes> probes = run.platform.makeProbes();
  if (!probes) return false;  // no memory for them: nothing can be checked
  return WmiServiceAvailable(run, *probes) && NotAVirtualGuest(run, *probes) &&
         TpmAllowsRun(run, *probes);
}
