// The record of what a run put into a working folder that existed before it.
#include <cwchar>

#include "stub/workdir.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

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

}  // namespace

bool WorkDirRecord::NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_LESS_THAN;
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

bool WorkDirRecord::NoteFile(const wchar_t* relativePath) {
  if (!valid_ || !IsSafeRelativePath(relativePath)) return false;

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
    DWORD attributes;
    if (!Exists(path, attributes)) {
      // Everything below a folder the run makes is the run's own too.
      (isFolder ? folders_ : files_).insert(path);
      return true;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;  // removal would reach through it
    if (last) return true;  // already there: the caller's, and it stays
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    component = end + 1;
  }
}

bool WorkDirRecord::RemoveCreated(bool* held) const {
  if (!valid_) return false;
  DWORD attributes;
  if (folderIsNew_) return !Exists(folder_, attributes) || RemoveDirectoryTree(folder_, held);

  bool ok = true;
  for (const std::wstring& file : files_) {
    if (!Exists(file.c_str(), attributes)) continue;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = RemoveDirectoryTree(file.c_str(), held) && ok;
      continue;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM))) {
      SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (DeleteFileW(file.c_str())) continue;
    if (held) {
      *held = true;
    } else if (!MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      ok = false;
    }
  }
  for (const std::wstring& folder : folders_) {
    // A folder noted inside another one may already be gone with it.
    if (Exists(folder.c_str(), attributes) && !RemoveDirectoryTree(folder.c_str(), held)) ok = false;
  }
  return ok;
}
