// The record of what a run put into a working folder that existed before it.
#include <objbase.h>

#include <cwchar>

#include "stub/workrecord.h"
#include "win/win.h"

namespace {

using win::IsSeparator;

// "..", a drive or stream colon, or a leading separator would reach outside
// the folder; such a name is never noted, so nothing outside is ever removed.
bool IsSafeComponent(const wchar_t* start, size_t length) {
  if (length == 0) return false;
  if (length == 2 && start[0] == L'.' && start[1] == L'.') return false;
  if (length == 1 && start[0] == L'.') return false;
  return wmemchr(start, L':', length) == nullptr;
}

bool Exists(const wchar_t* path, DWORD& attributes) {
  attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES;
}

// Every component is checked before anything is noted.
bool IsSafeRelativePath(const wchar_t* path) {
  if (!path || !path[0] || IsSeparator(path[0])) return false;
  const wchar_t* component = path;
  for (;;) {
    const wchar_t* end = component;
    while (*end && !IsSeparator(*end)) ++end;
    if (!IsSafeComponent(component, static_cast<size_t>(end - component))) return false;
    if (*end == L'\0' || end[1] == L'\0') return true;  // "dir/" names a folder
    component = end + 1;
  }
}

bool IsDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The folder that holds the caller's files while the run has their names:
// in the working folder itself, so that setting aside is a rename on the
// same volume, never a copy.
bool MakeAsideFolder(const wchar_t* folder, std::wstring& aside) {
  GUID guid;
  win::TaskMemory<wchar_t> text;
  if (FAILED(CoCreateGuid(&guid)) || FAILED(StringFromCLSID(guid, text.Receive()))) return false;
  std::wstring path = folder;
  if (path.back() != L'\\') path += L'\\';
  path += L".ryxkept-";
  path += text.Get();
  if (path.size() > kWorkPathChars - 12) return false;  // room for the numbered names inside
  safefolder::FolderChain chain;
  safefolder::ChainOptions options;
  options.sddl = kWorkDirSddl;
  if (chain.Make(path.c_str(), options) != safefolder::ChainResult::kReady ||
      !chain.FirstCreated()[0]) {
    return false;
  }
  aside = path;
  return true;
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
  options.create = create;
  const safefolder::ChainResult result = chain.Make(folder_, options);
  if (result == safefolder::ChainResult::kReady) {
    wcsncpy_s(createdTop_, kWorkPathChars + 1, chain.FirstCreated(), _TRUNCATE);
  }
  return result;
}

bool WorkDirRecord::SetAside(const std::wstring& path) {
  if (aside_.empty() && !MakeAsideFolder(folder_, aside_)) {
    asideFailure_ = path;
    return false;
  }
  const std::wstring kept = aside_ + L"\\" + std::to_wstring(setAside_.size());
  if (!MoveFileExW(path.c_str(), kept.c_str(), 0)) {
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
    if (folderIsNew_) {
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
  return PutBack() && ok;
}
