// The install and extract run: the fixed order of its steps, their log
// lines, and what each failure leaves behind.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <memory>
#include <new>
#include <optional>

#include "log/runlog.h"
#include "stub/config_file.h"
#include "stub/register.h"
#include "stub/run.h"
#include "stub/run_steps.h"
#include "win/win.h"
#include "stub/setup_launch.h"
#include "stub/stubapp.h"
#include "stub/workrecord.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"

namespace {

constexpr int kMessageChars = 4096;
constexpr wchar_t kOutOfMemory[] = L"Unable to continue: not enough memory.\r\n";
constexpr wchar_t kConfigFileFailed[] =
    L"Brelmont Package Setup was unable to extract the configuration file properly.  "
    L"Installation will not continue.\r\n";

// The process's current folder at the start of the run, put back on every
// way out after it was saved: a folder cannot be removed while it is
// current, and a caller of a window run goes on in its own folder. When it
// cannot be put back (another program removed it meanwhile) the system
// folder becomes current instead, so the working folder is never left
// current.
class SavedFolder {
 public:
  SavedFolder() {
    DWORD n = GetCurrentDirectoryW(MAX_PATH, path_);
    if (n == 0 || n >= MAX_PATH) path_[0] = L'\0';
  }
  ~SavedFolder() { Restore(); }
  SavedFolder(const SavedFolder&) = delete;
  SavedFolder& operator=(const SavedFolder&) = delete;
  const wchar_t* Path() const { return path_; }
  // False when the system folder had to stand in.
  bool Restore() {
    if (path_[0] && SetCurrentDirectoryW(path_)) return true;
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n > 0 && n < MAX_PATH) SetCurrentDirectoryW(system);
    return false;
  }

 private:
  wchar_t path_[MAX_PATH] = {};
};

// The working folder of an install run and how it goes at the end: a folder
// the run made (a new temporary one, or an "/instpath:" folder that did not
// exist) is removed whole; an "/instpath:" folder that existed keeps
// everything but what the run put into it. An "/instpath:" folder is the
// run's alone while it lasts, and the setup utility is held from its
// extraction to its start.
class WorkingFolder {
 public:
  // reason: an error line of its own for a refused "/instpath:" folder.
  bool CreateForInstall(const wchar_t** reason) {
    if (theApp.options.useInstPath) {
      wcsncpy_s(path_, MAX_PATH + 1, theApp.options.instPath, _TRUNCATE);
      // Before anything is made: a relative folder would be made, noted and
      // cleaned wherever the process happens to be.
      wchar_t full[MAX_PATH + 1];
      if (!ResolveInstallFolder(theApp.options.instPath, full, MAX_PATH + 1)) {
        *reason = L"The folder of /instpath: must be a full path with a drive letter.\r\n";
        return false;
      }
      wcsncpy_s(path_, MAX_PATH + 1, full, _TRUNCATE);
      record_.emplace(path_);
      switch (record_->CreateFolder()) {
        case safefolder::ChainResult::kReady:
          return Claim(reason);
        case safefolder::ChainResult::kLink:
          *reason = L"The folder of /instpath: passes through a junction or symbolic link.\r\n";
          return false;
        case safefolder::ChainResult::kForeignOwner:
          *reason = L"The folder of /instpath: belongs to another account.\r\n";
          return false;
        default:
          return false;
      }
    }
    return CreateTempWorkDir(path_, MAX_PATH + 1);
  }
  void UseGiven(const wchar_t* folder) { wcsncpy_s(path_, MAX_PATH + 1, folder, _TRUNCATE); }
  const wchar_t* Path() const { return path_; }
  // An earlier run in the folder had not ended: its files went, the
  // caller's came back.
  bool Recovered() const { return recovered_; }

  // Notes every entry of the archive and any other file the run writes.
  void Note(const wchar_t* relativePath) {
    if (record_) {
      record_->NoteFile(relativePath);
      record_->CommitNotes();
    }
  }
  // Every name the extraction and the configuration step will write, before
  // either writes: the caller's files by those names go aside now. False
  // (with the file named) when one of them cannot.
  bool NoteRunFiles(const wchar_t** failedFile) {
    if (!record_) return true;
    for (uint32_t i = 0; i < theApp.archive.GetEntryCount(); ++i) {
      const ryxzip::ZIP_FileEntry* entry = theApp.archive.GetEntry(i);
      // The name the extraction writes: the archive's one reading of it.
      if (entry) record_->NoteFile(entry->wideName);
    }
    if (theApp.options.hasConfigFile) {
      record_->NoteFile(PathFindFileNameW(theApp.options.configFile));
    } else if (const wchar_t* config = theApp.package.GetConfigFileName()) {
      record_->NoteFile(config);
    }
    *failedFile = record_->SetAsideFailure();
    if ((*failedFile)[0]) return false;
    // A run killed from here on leaves a journal naming all it writes.
    if (record_->CommitNotes()) return true;
    *failedFile = L"record of the installation";
    return false;
  }
  // Right after the extraction: the utility it wrote is held until it starts.
  void HoldUtility() { utility_.Hold(theApp.archive, path_, theApp.package.GetInstallCommand()); }
  HeldSetupUtility* Utility() { return &utility_; }
  // Given `held`, what is still open somewhere stays (and `held` says so)
  // instead of going at the next restart.
  void Remove(bool* held = nullptr) {
    utility_.Release();
    if (record_) {
      record_->RemoveCreated(held);
    } else {
      RemoveDirectoryTree(path_, held);
    }
  }

 private:
  bool Claim(const wchar_t** reason) {
    switch (record_->Claim(&recovered_)) {
      case WorkDirRecord::ClaimResult::kClaimed:
        return true;
      case WorkDirRecord::ClaimResult::kBusy:
        theApp.folderBusy = true;
        win::FormatBounded(reason_, kReasonChars,
                           L"Another installation is using the folder [%s].\r\n", path_);
        *reason = reason_;
        return false;
      case WorkDirRecord::ClaimResult::kNotRecovered:
        win::FormatBounded(reason_, kReasonChars,
                           L"Unable to put back the files an installation that did not end set "
                           L"aside in [%s].\r\n",
                           path_);
        *reason = reason_;
        return false;
      case WorkDirRecord::ClaimResult::kFailed:
        record_->RemoveCreated();
        return false;
    }
    return false;
  }

  static constexpr size_t kReasonChars = MAX_PATH + 128;
  wchar_t path_[MAX_PATH + 1] = {};
  wchar_t reason_[kReasonChars] = {};
  bool recovered_ = false;
  std::optional<WorkDirRecord> record_;
  HeldSetupUtility utility_;
};

// The taskbar icon that stands for the hidden owner while the utility runs;
// false when it could not be added. Only icon and tip are set, so it sends
// the window no messages.
bool AddNotificationIcon(HWND owner) {
  NOTIFYICONDATAW icon = {};
  icon.cbSize = sizeof(icon);
  icon.hWnd = owner ? owner : GetDesktopWindow();
  icon.uID = 0;
  icon.uFlags = NIF_ICON | NIF_TIP;
  icon.hIcon = theApp.smallIcon;
  if (const wchar_t* name = theApp.package.GetName()) {
    wcsncpy_s(icon.szTip, 128, name, _TRUNCATE);
  }
  return Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
}

// The end of an install run. The utility has ended, but a file it (or
// something it started) had open may be let go a moment later: the folder
// goes at once, only what is still held is tried again in short steps for up
// to two seconds, and what is held even then goes at the next restart.
constexpr ULONGLONG kReleaseWaitMs = 2000;

void RemoveWhenReleased(WorkingFolder& work) {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 10;
  for (;;) {
    bool held = false;
    work.Remove(&held);
    if (!held) return;
    const ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed >= kReleaseWaitMs) break;
    Sleep(static_cast<DWORD>(pause < kReleaseWaitMs - elapsed ? pause : kReleaseWaitMs - elapsed));
    if (pause < 160) pause *= 2;
  }
  work.Remove();
}

void RemoveNotificationIcon(HWND owner) {
  NOTIFYICONDATAW icon = {};
  icon.cbSize = sizeof(icon);
  icon.hWnd = owner ? owner : GetDesktopWindow();
  icon.uID = 0;
  Shell_NotifyIconW(NIM_DELETE, &icon);
}

}  // namespace

// The string table's "%lu" would cut the numbers to 32 bits: each becomes a
// 64-bit conversion before the text is formatted.
void FormatDiskSpaceMessage(uint64_t required, uint64_t available, wchar_t* text, size_t capacity) {
  wchar_t format[kMessageChars], wide[kMessageChars];
  LoadResourceString(IDS_NO_DISK_SPACE, format, kMessageChars);
  size_t out = 0;
  for (const wchar_t* p = format; *p && out + 5 < kMessageChars; ++p) {
    if (p[0] == L'%' && p[1] == L'l' && p[2] == L'u') {
      wmemcpy(wide + out, L"%I64u", 5);
      out += 5;
      p += 2;
    } else {
      wide[out++] = *p;
    }
  }
  wide[out] = L'\0';
  win::FormatBounded(text, capacity, wide, required, available, required - available);
}

namespace {

// What an archive result code means, for the trace.
const wchar_t* ArchiveResultText(int result) {
  switch (result) {
    case ryxzip::ZIP_ERR_FAIL:
      return L"a read, the decompression, a folder or a write failed";
    case ryxzip::ZIP_ERR_NO_DATA:
      return L"the data ended early";
    case ryxzip::ZIP_ERR_SEEK:
      return L"the package file could not be read there";
    case ryxzip::ZIP_ERR_CREATE:
      return L"the file could not be created";
    case ryxzip::ZIP_ERR_NO_MEMORY:
      return L"out of memory";
    case ryxzip::ZIP_ERR_CRC:
      return L"its CRC-32 differs";
    case ryxzip::ZIP_ERR_FORMAT:
      return L"a damaged record, an unsafe name or an unsupported method";
    case ryxzip::ZIP_ERR_PARAM:
      return L"a bad parameter";
    case ryxzip::ZIP_ERR_OPEN:
      return L"the package file could not be opened";
    default:
      return L"unknown";
  }
}

void DestroyWindows(HWND progress, HWND owner) {
  if (progress) DestroyWindow(progress);
  if (owner) DestroyWindow(owner);
}

// One run with its parameters, and the steps from the working folder on.
class Run {
 public:
  Run(HWND owner, const wchar_t* folder, bool install, bool silent)
      : owner_(owner),
        folder_(folder),
        install_(install),
        silent_(silent),
        log_(install ? theApp.log : nullptr) {}

  int32_t Execute();
  // The run ends where it stands (memory ran out): its icon and windows go
  // (the main window of an install run too, which ends the program), the
  // saved folder is current again and an install run's working folder goes.
  void Abandon() {
    EndWindows();
    // Also a main window still shown: nothing of this run can go on, and a
    // caller waiting for the program would otherwise wait for a click.
    if (install_ && !silent_ && owner_ && IsWindow(owner_)) DestroyWindow(owner_);
    if (saved_) saved_->Restore();
    if (install_) work_.Remove();
  }

 private:
  bool MakeWorkingFolder();
  bool EnterWorkingFolder();
  bool EnoughDiskSpace();
  void LocateDefinition();
  bool Extract();
  bool PlaceConfigurationFile();
  // A failed extraction or configuration step: message 1005 and the windows
  // gone unless silent; in an install run the error line and "Failed!".
  void FailExtraction(const wchar_t* error);
  // The trace line of a failed extraction: the entry and the causes.
  void LogExtractionFailure(const ryxzip::ZIP_ExtractFailure& failure);
  // The trace line of a failed configuration step, with the Windows error.
  void LogConfigurationError(const wchar_t* how, const wchar_t* name, DWORD error);
  void FinishWindows();
  // The notification icon, the progress window and the owner hidden for the
  // setup utility go (destroying the owner ends the main window's dialog).
  // A process left with a hidden window and no icon would never end.
  void EndWindows();
  int32_t SetupAndRegister();
  // Failure after extraction began: the folder goes, from outside it.
  int32_t FailAndRemove() {
    saved_->Restore();
    work_.Remove();
    return 0;
  }

  HWND owner_;
  const wchar_t* folder_;
  bool install_;
  bool silent_;
  // The install run's log; none in an extract run, whose steps so write
  // nothing through the line forms.
  CCmpLog* log_;
  std::optional<SavedFolder> saved_;
  WorkingFolder work_;
  HWND progress_ = nullptr;
  bool iconShown_ = false;
  bool ownerHidden_ = false;
  DefinitionCopy definition_;
};

bool Run::MakeWorkingFolder() {
  if (!install_) {
    if (folder_) {
      work_.UseGiven(folder_);
      return true;
    }
    wchar_t picked[MAX_PATH] = {};
    if (!BrowseForExtractFolder(owner_, picked)) return false;
    work_.UseGiven(picked);
    return true;
  }
  RUNLOG_ANNOUNCE(log_, L"Creating extraction directory... ");
  const wchar_t* reason = nullptr;
  if (!work_.CreateForInstall(&reason)) {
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
  if (!CurrentRunPlatform().freeBytes(&available)) available = 0;
  const uint64_t required = theApp.package.GetContentSize();
  if (available > required) {
    RUNLOG_CLOSE(log_, L"Done.\r\n");
    return true;
  }
  wchar_t text[kMessageChars];
  FormatDiskSpaceMessage(required, available, text, kMessageChars);
  if (!silent_) {
    wchar_t caption[256];
    LoadResourceString(IDS_CAPTION, caption, 256);
    MessageBoxW(owner_, text, caption, MB_ICONWARNING);
  }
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
  const wchar_t* loaded = theApp.package.GetDefinitionEntry();
  if (LocateDefinitionEntry(theApp.archive, scanned, MAX_PATH) && loaded[0]) {
    // Its bytes are taken now: the setup utility may rewrite or delete the
    // extracted file. One that cannot be read fails the copy later.
    ReadDefinitionCopy(theApp.archive, loaded, &definition_);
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
  if (install_ && !work_.NoteRunFiles(&kept)) {
    wchar_t text[kMessageChars];
    win::FormatBounded(text, kMessageChars,
                       L"Unable to set aside the installation folder's own %s.\r\n", kept);
    FailExtraction(text);
    return false;
  }
  HWND bar = GetProgressBar(progress_);
  ryxzip::ZIP_ExtractFailure failure;
  if (theApp.archive.ExtractAll(work_.Path(), OnExtractProgress, bar, &failure) == ryxzip::ZIP_OK) {
    // Before anything else can run: what starts later is what was extracted.
    if (install_) {
      work_.HoldUtility();
      if (CurrentRunPlatform().extracted) CurrentRunPlatform().extracted(work_.Path());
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
  const ryxzip::ZIP_FileEntry* entry = theApp.archive.GetEntry(failure.index);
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
  if (!silent_) {
    ShowMessage(owner_, IDS_EXTRACT_FAILED, IDS_CAPTION, MB_ICONERROR);
    DestroyWindows(progress_, owner_);
    progress_ = nullptr;
  }
  RUNLOG_ERROR(log_, L"%s", error);
  RUNLOG_CLOSE(log_, L"Failed!\r\n");
}

bool Run::PlaceConfigurationFile() {
  if (theApp.options.hasConfigFile) {
    RUNLOG_ANNOUNCE(log_, L"Copy CFG file... ");
    const wchar_t* name = PathFindFileNameW(theApp.options.configFile);
    work_.Note(name);
    wchar_t target[MAX_PATH + 1] = {};
    SetLastError(ERROR_SUCCESS);
    const bool copied = CopyOwnConfigFile(work_.Path(), target, MAX_PATH + 1);
    const DWORD error = GetLastError();
    RUNLOG_REPORT(log_, LEVEL_NONE,
                  L"\r\nCopy CFG file returncode[%d] copyFileName[%s] newPath[%s]\n",
                  copied ? 1 : 0, theApp.options.configFile, target);
    if (copied) return true;
    // Going on would leave the utility the package's stored (possibly still
    // encrypted) file in place of the one the caller named.
    FailExtraction(kConfigFileFailed);
    LogConfigurationError(L"copied from", theApp.options.configFile, error);
    return false;
  }
  RUNLOG_ANNOUNCE(log_, L"Extracting configuration file... ");
  work_.Note(theApp.package.GetConfigFileName());
  SetLastError(ERROR_SUCCESS);
  if (WriteConfigurationFile()) {
    RUNLOG_CLOSE(log_, L"Done.\r\n");
    return true;
  }
  const DWORD error = GetLastError();
  FailExtraction(kConfigFileFailed);
  LogConfigurationError(L"written as", theApp.package.GetConfigFileName(), error);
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
  if (silent_) return;
  HoldProgressWindow(progress_, 100, 2000);
  if (progress_) DestroyWindow(progress_);
  progress_ = nullptr;
  if (install_ && owner_) {
    ShowWindow(owner_, SW_MINIMIZE);
    ShowWindow(owner_, SW_HIDE);
    ownerHidden_ = true;
  }
}

void Run::EndWindows() {
  if (iconShown_) RemoveNotificationIcon(owner_);
  iconShown_ = false;
  if (progress_) DestroyWindow(progress_);
  progress_ = nullptr;
  if (ownerHidden_) DestroyWindow(owner_);
  ownerHidden_ = false;
}

int32_t Run::SetupAndRegister() {
  int32_t value = 0;
  const bool built = RunSetupUtility(owner_, work_.Path(), silent_, work_.Utility(), &value);
  // The owner is hidden since the progress window went: it goes on every way out.
  EndWindows();
  if (!built) return FailAndRemove();

  RUNLOG_ANNOUNCE(log_, L"Updating component data...\r\n");
  // An install that cannot be recorded is no success to its caller.
  if (!RegisterComponent(definition_, value)) value = 0;

  RUNLOG_ANNOUNCE(log_, L"Restoring current directory %s... ", saved_->Path());
  RUNLOG_CLOSE(log_, saved_->Restore() ? L"Done.\r\n" : L"Failed!\r\n");

  RemoveWhenReleased(work_);
  return value;
}

// From the saved current folder to the registration; each step announces
// and closes its own log lines.
int32_t Run::Execute() {
  saved_.emplace();
  if (!MakeWorkingFolder()) return 0;
  // From here on every way out removes what the run made.
  if (!EnterWorkingFolder()) return install_ ? FailAndRemove() : 0;
  if (!EnoughDiskSpace()) return install_ ? FailAndRemove() : 0;
  if (!silent_) progress_ = CreateProgressWindow(owner_);
  if (install_) LocateDefinition();
  if (!Extract()) return install_ ? FailAndRemove() : 0;
  if (!PlaceConfigurationFile()) return install_ ? FailAndRemove() : 0;
  if (install_) iconShown_ = AddNotificationIcon(owner_);
  FinishWindows();
  if (!install_) return 1;
  return SetupAndRegister();
}

}  // namespace

// Out of memory has one answer in the stub: the libraries report it by their
// return codes, and whatever the run's own steps allocate may throw up to
// here, where the run ends with 0 and says so in both logs.
int32_t RunSequence(HWND owner, const wchar_t* folder, bool install, bool silent) {
  std::optional<Run> run;
  int32_t value = 0;
  try {
    if (!install) {
      run.emplace(owner, folder, false, silent);
      return run->Execute();
    }
    if (StartRunLog(silent) && InstallAllowed() && PassSystemChecks(silent)) {
      run.emplace(owner, nullptr, true, silent);
      value = run->Execute();
    }
  } catch (const std::bad_alloc&) {
    if (install) {
      // A step that was announced and not yet closed is the one that failed;
      // between steps there is nothing to close.
      if (theApp.log && theApp.log->VerboseLineOpen()) RUNLOG_CLOSE(theApp.log, L"Failed!\r\n");
      RUNLOG_REPORT(theApp.log, LEVEL_ERROR, L"%s", kOutOfMemory);
    }
    if (run) run->Abandon();
    value = 0;
  }
  if (!install) return value;
  // Every session ends with its footer and the run's value, a stopped run's
  // 0 included: a reader keyed on the footer sees every failure.
  EndRunLog(value);
  return value;
}
