#include "stub/run_sequence.h"

#include <shlwapi.h>

#include <cwchar>
#include <memory>
#include <new>
#include <optional>

#include "definition/ryxpkg.h"
#include "log/runlog.h"
#include "ryxzip/ryxzip.h"
#include "stub/config_file.h"
#include "stub/register.h"
#include "stub/run_folder.h"
#include "stub/run_messages.h"
#include "stub/session_log.h"
#include "stub/system_checks.h"
#include "ui/notification_icon.h"
#include "ui/prompter.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

namespace {

constexpr int kMessageChars = 4096;
constexpr wchar_t kOutOfMemory[] = L"Unable to continue: not enough memory.\r\n";
constexpr wchar_t kConfigFileFailed[] =
    L"Brelmont Package Setup was unable to extract the configuration file properly.  "
    L"Installation will not continue.\r\n";

bool ReportProgress(void* prompter, const ryxzip::ZIP_ExtractProgress* progress) {
  return !progress || static_cast<Prompter*>(prompter)->OnProgress(*progress);
}

// The steps of one run from the working folder on.
class Run {
 public:
  explicit Run(RunContext& context)
      : run_(context),
        log_(context.install ? context.log : nullptr),
        work_(context.options, context.package, context.archive) {}

  // The value of the run; restartAllowed starts as the option says and
  // takes the user's answer to the restart question.
  int32_t Execute(bool* restartAllowed);
  bool FolderBusy() const { return work_.Busy(); }
  // The run ends where it stands (memory ran out): its icon and windows go
  // (the main window of an install run too, which ends the program), the
  // saved folder is current again and an install run's working folder goes.
  void Abandon() {
    EndWindows();
    // Also a main window still shown: nothing of this run can go on, and a
    // caller waiting for the program would otherwise wait for a click.
    if (run_.install) run_.prompter.EndOwner();
    if (saved_) saved_->Restore();
    if (run_.install) work_.Remove();
  }

 private:
  bool MakeWorkingFolder();
  bool EnterWorkingFolder();
  bool EnoughDiskSpace();
  void LocateDefinition();
  bool Extract();
  bool PlaceConfigurationFile();
  // A failed extraction or configuration step: message 1005, and the
  // progress window and the run's window go; in an install run the error
  // line and "Failed!".
  void FailExtraction(const wchar_t* error);
  // The trace line of a failed extraction: the entry and the causes.
  void LogExtractionFailure(const ryxzip::ZIP_ExtractFailure& failure);
  // The trace line of a failed configuration step, with the Windows error.
  void LogConfigurationError(const wchar_t* how, const wchar_t* name, DWORD error);
  // The bar full and the progress window gone; an install run's window
  // steps aside for the setup utility.
  void FinishWindows();
  // The notification icon, the progress window and the window hidden for
  // the setup utility go.
  void EndWindows();
  int32_t SetupAndRegister(bool* restartAllowed);
  // Failure after extraction began: the folder goes, from outside it.
  int32_t FailAndRemove() {
    saved_->Restore();
    work_.Remove();
    return 0;
  }

  RunContext& run_;
  // The install run's log; none in an extract run, whose steps so write
  // nothing through the line forms.
  CCmpLog* log_;
  std::optional<SavedFolder> saved_;
  WorkingFolder work_;
  NotificationIcon icon_;
  DefinitionCopy definition_;
};

bool Run::MakeWorkingFolder() {
  if (!run_.install) {
    if (run_.folder) {
      work_.UseGiven(run_.folder);
      return true;
    }
    wchar_t picked[MAX_PATH] = {};
    if (!run_.prompter.PickExtractFolder(picked)) return false;
    work_.UseGiven(picked);
    return true;
  }
  RUNLOG_ANNOUNCE(log_, L"Creating extraction directory... ");
  const wchar_t* reason = nullptr;
  if (!work_.CreateForInstall(run_.folder, &reason)) {
    RUNLOG_ERROR(log_, L"Unable to create extraction directory [%s].\r\n", work_.Path());
    if (reason) RUNLOG_ERROR(log_, L"%s", reason);
    RUNLOG_CLOSE(log_, L"Failed!\r\n");
    return false;
  }
  RUNLOG_CLOSE(log_, L"Done.\r\n");
  if (work_.Recovered()) {
    RUNLOG_REPORT(log_, LEVEL_WARNING,
                  L"The installation that last used the folder [%s] did not end: its files were "
                  L"removed and the folder's own files put back.\r\n",
                  work_.Path());
  }
  return true;
}

bool Run::EnterWorkingFolder() {
  RUNLOG_ANNOUNCE(log_, L"Changing current directory to extraction directory [%s]... ",
                  work_.Path());
  if (!SetCurrentDirectoryW(work_.Path())) {
    RUNLOG_ERROR(log_, L"Unable to set current directory to %s.\r\n", work_.Path());
    RUNLOG_CLOSE(log_, L"Failed!\r\n");
    return false;
  }
  RUNLOG_CLOSE(log_, L"Done.\r\n");
  return true;
}

bool Run::EnoughDiskSpace() {
  RUNLOG_ANNOUNCE(log_, L"Verifying required disk space is available... ");
  uint64_t available = 0;
  if (!run_.platform.freeBytes(&available)) available = 0;
  const uint64_t required = run_.package.GetContentSize();
  if (available > required) {
    RUNLOG_CLOSE(log_, L"Done.\r\n");
    return true;
  }
  wchar_t text[kMessageChars];
  FormatDiskSpaceMessage(required, available, text, kMessageChars);
  run_.prompter.TellOverWindow(text, MB_ICONWARNING);
  // The message has no line end of its own; the log's lines do.
  RUNLOG_ERROR(log_, L"%s\r\n", text);
  RUNLOG_CLOSE(log_, L"Failed!\r\n");
  return false;
}

void Run::LocateDefinition() {
  RUNLOG_ANNOUNCE(log_, L"Locating component definition XML file... ");
  // The scan says whether the package carries a definition; the copy is of
  // the entry the definition was loaded from, which the record describes.
  wchar_t scanned[MAX_PATH];
  const wchar_t* loaded = run_.package.GetDefinitionEntry();
  if (LocateDefinitionEntry(run_.archive, scanned, MAX_PATH) && loaded[0]) {
    // Its bytes are taken now: the setup utility may rewrite or delete the
    // extracted file. One that cannot be read fails the copy later.
    ReadDefinitionCopy(run_.archive, loaded, &definition_);
    RUNLOG_CLOSE(log_, L"Done.\r\n");
  } else {
    definition_ = DefinitionCopy{};
    RUNLOG_ERROR(log_, L"Unable to locate component definition XML file.\r\n");
    RUNLOG_CLOSE(log_, L"Failed!\r\n");
  }
}

bool Run::Extract() {
  RUNLOG_ANNOUNCE(log_, L"Extracting component contents... ");
  const wchar_t* kept = nullptr;
  if (run_.install && !work_.NoteRunFiles(&kept)) {
    wchar_t text[kMessageChars];
    win::FormatBounded(text, kMessageChars,
                       L"Unable to set aside the installation folder's own %s.\r\n", kept);
    FailExtraction(text);
    return false;
  }
  ryxzip::ZIP_ExtractFailure failure;
  if (run_.archive.ExtractAll(work_.Path(), ReportProgress, &run_.prompter, &failure) ==
      ryxzip::ZIP_OK) {
    // Before anything else can run: what starts later is what was extracted.
    if (run_.install) {
      work_.HoldUtility();
      if (run_.platform.extracted) run_.platform.extracted(work_.Path());
    }
    RUNLOG_CLOSE(log_, L"Done.\r\n");
    return true;
  }
  wchar_t text[kMessageChars];
  LoadResourceString(IDS_EXTRACT_FAILED, text, kMessageChars - 2);
  wcscat_s(text, kMessageChars, L"\r\n");
  FailExtraction(text);
  LogExtractionFailure(failure);
  return false;
}

void Run::LogExtractionFailure(const ryxzip::ZIP_ExtractFailure& failure) {
  const ryxzip::ZIP_FileEntry* entry = run_.archive.GetEntry(failure.index);
  const wchar_t* name = failure.index == ryxzip::ZIP_ExtractFailure::kDestination
                            ? L"(the working folder)"
                        : entry && entry->wideName ? entry->wideName
                                                   : L"";
  RUNLOG_ANNOUNCE(log_,
                  L"    - The entry [%s] was not extracted: archive result %d (%s), Windows error "
                  L"%lu.\r\n",
                  name, failure.result, ArchiveResultText(failure.result), failure.windowsError);
}

void Run::FailExtraction(const wchar_t* error) {
  wchar_t text[kMessageChars];
  LoadResourceString(IDS_EXTRACT_FAILED, text, kMessageChars);
  run_.prompter.TellOverWindow(text, MB_ICONERROR);
  run_.prompter.CloseProgress();
  run_.prompter.EndOwner();
  RUNLOG_ERROR(log_, L"%s", error);
  RUNLOG_CLOSE(log_, L"Failed!\r\n");
}

bool Run::PlaceConfigurationFile() {
  const RunOptions& options = run_.options;
  if (options.hasConfigFile) {
    RUNLOG_ANNOUNCE(log_, L"Copy CFG file... ");
    const wchar_t* name = PathFindFileNameW(options.configFile);
    work_.Note(name);
    wchar_t target[MAX_PATH + 1] = {};
    SetLastError(ERROR_SUCCESS);
    const bool copied = CopyConfigFileInto(options.configFile, work_.Path(), target, MAX_PATH + 1);
    const DWORD error = GetLastError();
    RUNLOG_REPORT(log_, LEVEL_NONE,
                  L"\r\nCopy CFG file returncode[%d] copyFileName[%s] newPath[%s]\n",
                  copied ? 1 : 0, options.configFile, target);
    if (copied) return true;
    // Going on would leave the utility the package's stored (possibly still
    // encrypted) file in place of the one the caller named.
    FailExtraction(kConfigFileFailed);
    LogConfigurationError(L"copied from", options.configFile, error);
    return false;
  }
  RUNLOG_ANNOUNCE(log_, L"Extracting configuration file... ");
  work_.Note(run_.package.GetConfigFileName());
  SetLastError(ERROR_SUCCESS);
  if (WriteConfigurationFileOf(run_.package, run_.archive)) {
    RUNLOG_CLOSE(log_, L"Done.\r\n");
    return true;
  }
  const DWORD error = GetLastError();
  FailExtraction(kConfigFileFailed);
  LogConfigurationError(L"written as", run_.package.GetConfigFileName(), error);
  return false;
}

void Run::LogConfigurationError(const wchar_t* how, const wchar_t* name, DWORD error) {
  if (error != ERROR_SUCCESS) {
    RUNLOG_ANNOUNCE(log_,
                    L"    - The configuration file could not be %s [%s]: Windows error %lu.\r\n",
                    how, name ? name : L"", error);
  } else {
    RUNLOG_ANNOUNCE(log_,
                    L"    - The configuration file could not be %s [%s]: its name or its content "
                    L"was refused.\r\n",
                    how, name ? name : L"");
  }
}

void Run::FinishWindows() {
  run_.prompter.CompleteProgress();
  if (run_.install) run_.prompter.HideOwner();
}

void Run::EndWindows() {
  icon_.Remove();
  run_.prompter.EndWindows();
}

int32_t Run::SetupAndRegister(bool* restartAllowed) {
  int32_t value = 0;
  const bool built = RunSetupUtility(run_, work_.Path(), work_.Utility(), &value, restartAllowed);
  // The owner is hidden since the progress window went: it goes on every way out.
  EndWindows();
  if (!built) return FailAndRemove();

  RUNLOG_ANNOUNCE(log_, L"Updating component data...\r\n");
  // An install that cannot be recorded is no success to its caller.
  if (!RegisterComponent(run_.package, log_, definition_, value)) value = 0;

  RUNLOG_ANNOUNCE(log_, L"Restoring current directory %s... ", saved_->Path());
  RUNLOG_CLOSE(log_, saved_->Restore() ? L"Done.\r\n" : L"Failed!\r\n");

  work_.RemoveWhenReleased();
  return value;
}

// From the saved current folder to the registration; each step announces
// and closes its own log lines.
int32_t Run::Execute(bool* restartAllowed) {
  saved_.emplace();
  if (!MakeWorkingFolder()) return 0;
  // From here on every way out removes what the run made.
  const bool install = run_.install;
  if (!EnterWorkingFolder()) return install ? FailAndRemove() : 0;
  if (!EnoughDiskSpace()) return install ? FailAndRemove() : 0;
  run_.prompter.OpenProgress();
  if (install) LocateDefinition();
  if (!Extract()) return install ? FailAndRemove() : 0;
  if (!PlaceConfigurationFile()) return install ? FailAndRemove() : 0;
  if (install) {
    const wchar_t* name = run_.package.GetName();
    icon_.Add(run_.owner, run_.icon, name);
  }
  FinishWindows();
  if (!install) return 1;
  return SetupAndRegister(restartAllowed);
}

// An extract run writes no log, asks no restart question (its outcome never
// allows one); out of memory ends it with 0.
RunOutcome ExtractRun(RunContext& context) {
  RunOutcome outcome;
  std::optional<Run> run;
  try {
    run.emplace(context);
    outcome.value = run->Execute(&outcome.restartAllowed);
  } catch (const std::bad_alloc&) {
    if (run) run->Abandon();
    outcome.value = 0;
  }
  outcome.ownerEnded = context.prompter.OwnerEnded();
  return outcome;
}

}  // namespace

// Out of memory has one answer in the run: the libraries report it by their
// return codes, and whatever the run's own steps allocate may throw up to
// here, where the run ends with 0 and says so in both logs.
RunOutcome RunSequence(RunContext& context) {
  if (!context.install) return ExtractRun(context);

  RunOutcome outcome;
  outcome.restartAllowed = context.options.rebootAllowed;
  std::unique_ptr<CCmpLog> log;
  std::optional<Run> run;
  try {
    log = CreateRunLog(context.options);
    if (!log) throw std::bad_alloc();
    context.log = log.get();
    if (StartRunLog(*log, context.options, context.prompter) && InstallAllowed(context.package) &&
        PassSystemChecks(context)) {
      run.emplace(context);
      outcome.value = run->Execute(&outcome.restartAllowed);
    }
  } catch (const std::bad_alloc&) {
    // A step that was announced and not yet closed is the one that failed;
    // between steps there is nothing to close.
    if (log && log->VerboseLineOpen()) RUNLOG_CLOSE(log.get(), L"Failed!\r\n");
    RUNLOG_REPORT(log.get(), LEVEL_ERROR, L"%s", kOutOfMemory);
    if (run) run->Abandon();
    outcome.value = 0;
  }
  if (run) outcome.folderBusy = run->FolderBusy();
  outcome.ownerEnded = context.prompter.OwnerEnded();
  // Every session ends with its footer and the run's value, a stopped run's
  // 0 included: a reader keyed on the footer sees every failure.
  if (log) EndRunLog(*log, outcome.value);
  context.log = nullptr;
  return outcome;
}
