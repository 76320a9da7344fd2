// Extracting the whole archive into a folder, and creating folder paths.
#include <cwchar>

#include "ryxzip/entry_name.h"
#include "ryxzip/ryxzip.h"

namespace ryxzip {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "Already there" and "name too long" count as done: the file creation that
// follows reports what really fails.
bool CreatedOrPresent(const wchar_t* path) {
  if (CreateDirectoryW(path, nullptr)) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
         error == ERROR_FILENAME_EXCED_RANGE;
}

bool IsLink(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder below the caller's one: made new, or already there as a plain
// folder. A link there (placed by anyone who can write to the caller's
// folder) is never gone through: the run is elevated.
bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool CreatedOrPlainFolder(const wchar_t* path) {
  // Looked at first: most folders of an extraction are there already.
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return IsPlainFolder(attributes);
  if (CreateDirectoryW(path, nullptr)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_FILENAME_EXCED_RANGE) return true;
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  return IsPlainFolder(GetFileAttributesW(path));
}

bool IsDriveRooted(const wchar_t* path) {
  return path && path[0] && path[1] == L':' && IsSeparator(path[2]);
}

// Creates every folder of the path in turn; those after the first
// rootLength characters through CreatedOrPlainFolder.
bool WalkFolders(const wchar_t* path, size_t rootLength) {
  wchar_t walk[kPathCapacity];
  size_t length = std::wcslen(path);
  if (length + 2 > kPathCapacity) return false;
  wmemcpy(walk, path, length + 1);
  if (walk[length - 1] != L'\\') {
    walk[length] = L'\\';
    walk[length + 1] = L'\0';
  }
  wchar_t* c = walk + 3;
  // The caller's folder is made as CreateDirectoryPath makes it, at once
  // when it is there; the walk goes on below it.
  if (rootLength > 3 && rootLength <= length && IsSeparator(walk[rootLength - 1])) {
    walk[rootLength - 1] = L'\0';
    bool root = CreateDirectoryPath(walk);
    walk[rootLength - 1] = L'\\';
    if (!root) return false;
    c = walk + rootLength;
  }
  for (; *c; c = CharNextW(c)) {
    if (!IsSeparator(*c)) continue;
    *c = L'\0';
    bool below = static_cast<size_t>(c - walk) >= rootLength;
    bool made = below ? CreatedOrPlainFolder(walk) : CreatedOrPresent(walk);
    *c = L'\\';
    if (!made) return false;
  }
  return true;
}

}  // namespace

bool CreateDirectoryPath(const wchar_t* path) {
  // Only drive-rooted paths: relative and UNC paths are refused.
  if (!IsDriveRooted(path)) return false;
  if (CreatedOrPresent(path)) return true;
  return WalkFolders(path, kPathCapacity);
}

bool CreateEntryFolderPath(const wchar_t* path, size_t rootLength) {
  if (!IsDriveRooted(path)) return false;
  // Walked one folder at a time below the caller's folder, even when the
  // whole path could be made at once: a folder on the way may be a link.
  return WalkFolders(path, rootLength);
}

bool HasLinkedFolderBelow(const wchar_t* path, size_t rootLength) {
  if (!path) return false;
  size_t length = std::wcslen(path);
  if (rootLength >= length || length >= kPathCapacity) return false;
  wchar_t walk[kPathCapacity];
  wmemcpy(walk, path, length + 1);
  for (wchar_t* c = walk + rootLength; *c; c = CharNextW(c)) {
    if (!IsSeparator(*c) || c == walk + rootLength) continue;
    *c = L'\0';
    bool link = IsLink(walk);
    *c = L'\\';
    if (link) return true;
  }
  return false;
}

int ZIP_File::ExtractAll(const wchar_t* destination, ZIP_ProgressCallback callback,
                         void* userData) const {
  if (destination && !CreateDirectoryPath(destination)) return ZIP_ERR_FAIL;
  uint32_t count = GetEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    const ZIP_FileEntry* entry = entries_[i];
    wchar_t name[kPathCapacity];
    if (!EntryNameToWide(entry->name, CP_ACP, name, kPathCapacity)) return ZIP_ERR_FAIL;
    // Refused before the callback hears of it, so nothing of it is written.
    if (!IsSafeEntryName(name)) return ZIP_ERR_FORMAT;
    wchar_t path[kPathCapacity];
    int length = destination ? _snwprintf(path, kPathCapacity, L"%s\\%s", destination, name)
                             : _snwprintf(path, kPathCapacity, L"%s", name);
    // A path that does not fit is refused rather than cut to another name.
    if (length < 0 || static_cast<size_t>(length) >= kPathCapacity) return ZIP_ERR_FAIL;

    if (callback) {
      ZIP_ExtractProgress progress{i + 1, count, path};
      if (!callback(userData, &progress)) return ZIP_OK;
    }
    int result;
    if (IsSeparator(path[length - 1])) {
      path[length - 1] = L'\0';
      result = CreateEntryFolderPath(path, destination ? std::wcslen(destination) + 1 : 0) ? ZIP_OK : ZIP_ERR_FAIL;
    } else {
      result = entry->ExtractToFile(path, false);
    }
    if (result != ZIP_OK) return result;
  }
  return ZIP_OK;
}

}  // namespace ryxzip
