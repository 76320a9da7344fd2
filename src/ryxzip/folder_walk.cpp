// Making the folders of an extraction: the destination, made as the caller
// names it, and the folders of entries below it, made one at a time and
// never gone through when one of them is a link.
#include "ryxzip/folder_walk.h"

#include <windows.h>

#include <cwchar>

#include "ryxzip/entry_name.h"
#include "ryxzip/ryxzip.h"
#include "win/win.h"

namespace ryxzip {
namespace {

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
  return path && path[0] && path[1] == L':' && win::IsSeparator(path[2]);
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
  if (rootLength > 3 && rootLength <= length && win::IsSeparator(walk[rootLength - 1])) {
    walk[rootLength - 1] = L'\0';
    bool root = CreateDirectoryPath(walk);
    walk[rootLength - 1] = L'\\';
    if (!root) return false;
    c = walk + rootLength;
  }
  for (; *c; c = CharNextW(c)) {
    if (!win::IsSeparator(*c)) continue;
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
    if (!win::IsSeparator(*c) || c == walk + rootLength) continue;
    *c = L'\0';
    bool link = IsLink(walk);
    *c = L'\\';
    if (link) return true;
  }
  return false;
}

}  // namespace ryxzip
