// The record of what a run put into a working folder that existed before it.
#include <objbase.h>

#include <cwchar>

#include "stub/workrecord.h"
#include "win/win.h"

namespace {

using win::IsSeparator;

bool Exists(const wchar_t* path, DWORD& attributes) {
  attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The folder that holds the caller's files while the run has their names:
// in the working folder itself, so that setting aside is a rename on the
// same volume, never a copy. Its name comes first, so that the journal can
// name it before it exists.
bool AsideFolderName(std::wstring& name) {
  GUID guid;
  win::TaskMemory<wchar_t> text;
  if (FAILED(CoCreateGuid(&guid)) || FAILED(StringFromCLSID(guid, text.Receive()))) return false;
  name = L".ryxkept-";
  name += text.Get();
  return true;
}

bool MakeAsideFolder(const std::wstring& path) {
  if (path.size() > kWorkPathChars - 12) return false;  // room for the numbered names inside
  safefolder::FolderChain chain;
  safefolder::ChainOptions options;
  options.sddl = kWorkDirSddl;
  return chain.Make(path.c_str(), options) == safefolder::ChainResult::kReady &&
         chain.FirstCreated()[0];
}

bool SameName(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool HoldsOnlyTheMarker(const wchar_t* folder) {
  WIN32_FIND_DATAW entry;
  win::FindHandle find(FindFirstFileW((std::wstring(folder) + L"\\*").c_str(), &entry));
  if (!find.Valid()) return false;
  do {
    if (wcscmp(entry.cFileName, L".") && wcscmp(entry.cFileName, L"..") &&
        !SameName(entry.cFileName, kRunMarkerName)) {
      return false;
    }
  } while (FindNextFileW(find.Get(), &entry));
  return true;
}

// A folder the run made goes now, or at the next restart when something in
// it could only be marked for deletion then.
void RemoveEmptyFolder(const wchar_t* path) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(path)) MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

bool ResolveInstallFolder(const wchar_t* given, wchar_t* full, int capacity) {
  if (!given || !full || capacity <= 0) return false;
  full[0] = L'\0';
  if (safefolder::RootLength(given) != 3) return false;  // "X:\" only: no share, no device path
  const DWORD room =
      static_cast<DWORD>(capacity < kWorkPathChars + 1 ? capacity : kWorkPathChars + 1);
  const DWORD n = GetFullPathNameW(given, room, full, nullptr);
  if (n == 0 || n >= room) {
    full[0] = L'\0';
    return false;
  }
  return true;
}

bool WorkDirRecord::NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
}

WorkDirRecord::WorkDirRecord(const wchar_t* folder) {
  if (!folder || !folder[0]) return;
  size_t length = wcsnlen(folder, kWorkPathChars + 1);
  if (length > kWorkPathChars) return;
  wmemcpy(folder_, folder, length);
  // "D:\" keeps its backslash; "D:" alone would mean the drive's current folder.
  if (length > 3 && folder_[length - 1] == L'\\') --length;
  folder_[length] = L'\0';
  DWORD attributes;
  folderIsNew_ = !Exists(folder_, attributes);
  valid_ = true;
}

safefolder::ChainResult WorkDirRecord::CreateFolder(CreateFolderFn create) {
  if (!valid_ || !create) return safefolder::ChainResult::kNotMade;
  safefolder::FolderChain chain;
  safefolder::ChainOptions options;
  options.sddl = kWorkDirSddl;
  options.checkOwner = true;
  options.create = create;
  const safefolder::ChainResult result = chain.Make(folder_, options);
  if (result == safefolder::ChainResult::kReady) {
    wcsncpy_s(createdTop_, kWorkPathChars + 1, chain.FirstCreated(), _TRUNCATE);
    // Whether the folder is new is what this call did, not what was seen
    // before: another run may have made it meanwhile.
    folderIsNew_ = createdTop_[0] != L'\0';
  }
  return result;
}

WorkDirRecord::ClaimResult WorkDirRecord::Claim(bool* recovered) {
  if (recovered) *recovered = false;
  if (!valid_) return ClaimResult::kFailed;
  switch (marker_.Open(folder_)) {
    case RunMarker::Claim::kClaimed:
      break;
    case RunMarker::Claim::kBusy:
      // The folder is another run's: nothing of it is this run's to remove.
      valid_ = false;
      return ClaimResult::kBusy;
    case RunMarker::Claim::kFailed:
      return ClaimResult::kFailed;
  }
  const std::vector<JournalRecord> records = marker_.Records();
  if (!records.empty()) {
    unsigned levels = 0;
    if (!RecoverStrandedRun(folder_, records, &levels)) {
      valid_ = false;
      return ClaimResult::kNotRecovered;
    }
    if (recovered) *recovered = true;
    // A folder the dead run made, and nobody has put anything into since,
    // goes at the end of this run as it would have gone at the end of that.
    if (levels > 0 && HoldsOnlyTheMarker(folder_)) TakeOverLevels(levels);
  }
  if (!marker_.Clear()) return ClaimResult::kFailed;
  if (folderIsNew_) {
    marker_.Append(L'N', std::to_wstring(LevelsMade()));
    if (!marker_.Commit()) return ClaimResult::kFailed;
  }
  return ClaimResult::kClaimed;
}

unsigned WorkDirRecord::LevelsMade() const {
  unsigned levels = 1;
  const size_t top = wcslen(createdTop_);
  if (top == 0) return levels;
  for (const wchar_t* c = folder_ + top; *c; ++c) {
    if (*c == L'\\' && c[1]) ++levels;
  }
  return levels;
}

void WorkDirRecord::TakeOverLevels(unsigned levels) {
  std::wstring top = folder_;
  for (unsigned i = 1; i < levels; ++i) {
    const size_t slash = top.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 3) return;  // never the drive's root
    top.resize(slash);
  }
  if (top.size() <= 3) return;
  wcsncpy_s(createdTop_, kWorkPathChars + 1, top.c_str(), _TRUNCATE);
  folderIsNew_ = true;
}

bool WorkDirRecord::CommitNotes() { return !marker_.Held() || marker_.Commit(); }

std::wstring WorkDirRecord::Relative(const std::wstring& path) const {
  size_t length = wcslen(folder_);
  if (length > 0 && folder_[length - 1] != L'\\') ++length;
  return length < path.size() ? path.substr(length) : std::wstring();
}

bool WorkDirRecord::SetAside(const std::wstring& path) {
  if (aside_.empty()) {
    std::wstring name, aside = folder_;
    if (aside.back() != L'\\') aside += L'\\';
    if (AsideFolderName(name)) {
      aside += name;
      marker_.Append(L'A', name);
    }
    if (name.empty() || !CommitNotes() || !MakeAsideFolder(aside)) {
      asideFailure_ = path;
      return false;
    }
    aside_ = aside;
  }
  const std::wstring kept = aside_ + L"\\" + std::to_wstring(setAside_.size());
  marker_.Append(L'K', Relative(path), static_cast<unsigned>(setAside_.size()));
  if (!CommitNotes() || !MoveFileExW(path.c_str(), kept.c_str(), 0)) {
    asideFailure_ = path;
    return false;
  }
  setAside_.emplace_back(path, kept);
  return true;
}

bool WorkDirRecord::NoteFile(const wchar_t* relativePath) {
  if (!valid_ || !asideFailure_.empty() || !IsSafeRelativePath(relativePath)) return false;

  wchar_t path[kWorkPathChars + 1];
  size_t length = wcsnlen(folder_, kWorkPathChars + 1);
  wmemcpy(path, folder_, length);
  const wchar_t* component = relativePath;
  for (;;) {
    const wchar_t* end = component;
    while (*end && !IsSeparator(*end)) ++end;
    const size_t componentLength = static_cast<size_t>(end - component);
    const bool last = *end == L'\0' || end[1] == L'\0';
    const bool isFolder = !last || *end != L'\0';
    const size_t slash = path[length - 1] == L'\\' ? 0 : 1;
    if (length + slash + componentLength > kWorkPathChars) return false;
    if (slash) path[length++] = L'\\';
    wmemcpy(path + length, component, componentLength);
    length += componentLength;
    path[length] = L'\0';

    // In a new folder everything is the run's own; removal takes it whole.
    // The journal names only what is at the top: the rest lies below it.
    if (folderIsNew_) {
      if (marker_.Held() && component == relativePath && topNames_.insert(path).second)
        marker_.Append(isFolder ? L'D' : L'F', Relative(path));
      if (last) return true;
      component = end + 1;
      continue;
    }
    // Noted before: the run's own, and so is everything below it.
    if (folders_.count(path) || files_.count(path)) return true;
    DWORD attributes;
    bool missing = !Exists(path, attributes);
    if (!missing) {
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return false;  // removal would reach through it
      // The caller's folder where the run needs a folder stays and is shared;
      // anything else of the caller's in the way goes aside, whole.
      if (isFolder && IsDirectory(attributes)) {
        if (last) return true;
        component = end + 1;
        continue;
      }
      if (!SetAside(path)) return false;
      missing = true;
    }
    // Everything below a folder the run makes is the run's own too.
    (isFolder ? folders_ : files_).insert(path);
    marker_.Append(isFolder ? L'D' : L'F', Relative(path));
    return true;
  }
}

bool WorkDirRecord::PutBack() {
  bool ok = true;
  for (auto it = setAside_.rbegin(); it != setAside_.rend(); ++it) {
    if (MoveFileExW(it->second.c_str(), it->first.c_str(), 0)) continue;
    // The run's file by that name waits for the restart to be deleted: the
    // caller's follows it then, in that order.
    if (!MoveFileExW(it->second.c_str(), it->first.c_str(),
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
      ok = false;
    }
  }
  setAside_.clear();
  if (!aside_.empty() && !RemoveDirectoryW(aside_.c_str())) {
    MoveFileExW(aside_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  aside_.clear();
  return ok;
}

bool WorkDirRecord::RemoveCreated(bool* held) {
  if (!valid_) return false;
  DWORD attributes;
  if (folderIsNew_) {
    if (marker_.Held()) return RemoveNewFolderAroundMarker(held);
    // Every level the run made, parents included; only the named folder
    // when it was made elsewhere.
    const wchar_t* top = createdTop_[0] ? createdTop_ : folder_;
    return !Exists(top, attributes) || RemoveDirectoryTree(top, held);
  }

  bool ok = true;
  for (const std::wstring& file : files_) {
    if (!Exists(file.c_str(), attributes)) continue;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = RemoveDirectoryTree(file.c_str(), held) && ok;
      continue;
    }
    ok = RemoveOneFile(file.c_str(), attributes, held) && ok;
  }
  for (const std::wstring& folder : folders_) {
    // A folder noted inside another one may already be gone with it.
    if (Exists(folder.c_str(), attributes) && !RemoveDirectoryTree(folder.c_str(), held))
      ok = false;
  }
  // The caller's files go back once the run's own are gone or handed to the
  // restart, not while the caller is still trying again.
  if (held && *held) return ok;
  const bool back = PutBack();
  // A caller's file that could not even be handed to the restart stays
  // named in the journal, for the next run in this folder to put back.
  if (back) marker_.Finish();
  return back && ok;
}

// Allocates nothing: it also runs when memory has run out.
bool WorkDirRecord::RemoveNewFolderAroundMarker(bool* held) {
  bool ok = true;
  WIN32_FIND_DATAW entry;
  wchar_t path[kWorkPathChars + 1];
  if (win::JoinPath(path, kWorkPathChars + 1, folder_, L"*")) {
    win::FindHandle find(FindFirstFileW(path, &entry));
    if (find.Valid()) {
      do {
        if (!wcscmp(entry.cFileName, L".") || !wcscmp(entry.cFileName, L"..") ||
            SameName(entry.cFileName, kRunMarkerName) ||
            !win::JoinPath(path, kWorkPathChars + 1, folder_, entry.cFileName)) {
          continue;
        }
        const DWORD attributes = entry.dwFileAttributes;
        if (IsDirectory(attributes)) {
          ok = RemoveDirectoryTree(path, held) && ok;
        } else {
          ok = RemoveOneFile(path, attributes, held) && ok;
        }
      } while (FindNextFileW(find.Get(), &entry));
    }
  }
  if (held && *held) return ok;
  // Only empty levels from here on: a run that took the folder the moment
  // the marker went keeps what it put there.
  marker_.Finish();
  wcscpy_s(path, folder_);
  for (;;) {
    RemoveEmptyFolder(path);
    if (!createdTop_[0] || SameName(path, createdTop_)) break;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || slash - path < 3) break;
    *slash = L'\0';
  }
  return ok;
}
