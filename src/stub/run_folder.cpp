#include "stub/run_folder.h"

#include <shlwapi.h>

#include <cwchar>

#include "definition/ryxpkg.h"
#include "ryxzip/ryxzip.h"
#include "stub/options.h"
#include "stub/workdir.h"
#include "win/win.h"

namespace {
constexpr ULONGLONG kReleaseWaitMs = 2000;
}

SavedFolder::SavedFolder() {
  DWORD n = GetCurrentDirectoryW(MAX_PATH, path_);
  if (n == 0 || n >= MAX_PATH) path_[0] = L'\0';
}

bool SavedFolder::Restore() {
  if (path_[0] && SetCurrentDirectoryW(path_)) return true;
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n > 0 && n < MAX_PATH) SetCurrentDirectoryW(system);
  return false;
}

bool WorkingFolder::CreateForInstall(const wchar_t* given, const wchar_t** reason) {
  if (!given) return CreateTempWorkDir(path_, MAX_PATH + 1);
  wcsncpy_s(path_, MAX_PATH + 1, given, _TRUNCATE);
  // Before anything is made: a relative folder would be made, noted and
  // cleaned wherever the process happens to be.
  wchar_t full[MAX_PATH + 1];
  if (!ResolveInstallFolder(given, full, MAX_PATH + 1)) {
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

void WorkingFolder::UseGiven(const wchar_t* folder) {
  wcsncpy_s(path_, MAX_PATH + 1, folder, _TRUNCATE);
}

void WorkingFolder::Note(const wchar_t* relativePath) {
  if (record_) {
    record_->NoteFile(relativePath);
    record_->CommitNotes();
  }
}

bool WorkingFolder::NoteRunFiles(const wchar_t** failedFile) {
  if (!record_) return true;
  for (uint32_t i = 0; i < archive_.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* entry = archive_.GetEntry(i);
    // The name the extraction writes: the archive's one reading of it.
    if (entry) record_->NoteFile(entry->wideName);
  }
  if (options_.hasConfigFile) {
    record_->NoteFile(PathFindFileNameW(options_.configFile));
  } else if (const wchar_t* config = package_.GetConfigFileName()) {
    record_->NoteFile(config);
  }
  *failedFile = record_->SetAsideFailure();
  if ((*failedFile)[0]) return false;
  // A run killed from here on leaves a journal naming all it writes.
  if (record_->CommitNotes()) return true;
  *failedFile = L"record of the installation";
  return false;
}

void WorkingFolder::HoldUtility() { utility_.Hold(archive_, path_, package_.GetInstallCommand()); }

void WorkingFolder::Remove(bool* held) {
  utility_.Release();
  if (record_) {
    record_->RemoveCreated(held);
  } else {
    RemoveDirectoryTree(path_, held);
  }
}

void WorkingFolder::RemoveWhenReleased() {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 10;
  for (;;) {
    bool held = false;
    Remove(&held);
    if (!held) return;
    const ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed >= kReleaseWaitMs) break;
    Sleep(static_cast<DWORD>(pause < kReleaseWaitMs - elapsed ? pause : kReleaseWaitMs - elapsed));
    if (pause < 160) pause *= 2;
  }
  Remove();
}

bool WorkingFolder::Claim(const wchar_t** reason) {
  switch (record_->Claim(&recovered_)) {
    case WorkDirRecord::ClaimResult::kClaimed:
      return true;
    case WorkDirRecord::ClaimResult::kBusy:
      busy_ = true;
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
