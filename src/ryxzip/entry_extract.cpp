// Writing one entry to a file, with the entry's time and attributes.
#include <cwchar>

#include "ryxzip/entry_name.h"
#include "ryxzip/entry_time.h"
#include "ryxzip/extract_job.h"
#include "ryxzip/folder_walk.h"
#include "ryxzip/inflater.h"
#include "ryxzip/ryxzip.h"
#include "win/win.h"

namespace ryxzip {
namespace {

// Matches the input pieces of a read (64 KiB measured fastest).
constexpr uint32_t kWriteSize = 65536;

size_t LastComponent(const wchar_t* path) {
  size_t start = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (win::IsSeparator(path[i])) start = i + 1;
  }
  return start;
}

// How much of a path given to the public ExtractToFile is the caller's
// folder. A null path means the name alone, below the current folder; a path
// that ends in the entry's own name after a separator has the name's folders
// below the folder in front of it; any other path is the caller's own choice
// up to its last component. ExtractAll says it instead.
size_t CallerPart(const wchar_t* path, const wchar_t* name) {
  if (!path) return 0;
  size_t pathLength = std::wcslen(path);
  size_t nameLength = std::wcslen(name);
  if (pathLength >= nameLength && std::wcscmp(path + pathLength - nameLength, name) == 0 &&
      (pathLength == nameLength || win::IsSeparator(path[pathLength - nameLength - 1]))) {
    return pathLength - nameLength;
  }
  return LastComponent(path);
}

// Creates the folders in front of the file; a failure here is left to the
// file creation to report (and a link on the way to the check before it).
// True when they are all there and none below the caller's folder is a link.
bool PrepareParentFolder(const wchar_t* path, size_t callerPart) {
  const wchar_t* lastSeparator = nullptr;
  for (const wchar_t* c = path; *c; ++c) {
    if (win::IsSeparator(*c)) lastSeparator = c;
  }
  if (!lastSeparator) return false;
  wchar_t folder[kPathCapacity];
  size_t length = static_cast<size_t>(lastSeparator - path) + 1;
  if (length >= kPathCapacity) return false;
  wmemcpy(folder, path, length);
  folder[length] = L'\0';
  return CreateEntryFolderPath(folder, callerPart);
}

// The DOS stamp is local time; the file system keeps UTC.
// Creation and last-write time from the entry, the last-access time left as
// it is, and the entry's whole attribute value, in one call on the open file
// rather than a second open by path. Zero fields leave a value unchanged;
// attributes are passed the way SetFileAttributesW passes them (0 becomes
// "normal"). Attributes the system refuses fail the whole call: the times
// are then set alone and the attributes stay, as a refused
// SetFileAttributesW leaves them.
void ApplyEntryStamp(HANDLE file, uint32_t dosDate, uint32_t dosTime, uint32_t attributes) {
  FILE_BASIC_INFO info = {};
  FILETIME utc;
  if (DosStampToUtc(dosDate, dosTime, &utc)) {
    info.CreationTime.LowPart = utc.dwLowDateTime;
    info.CreationTime.HighPart = static_cast<LONG>(utc.dwHighDateTime);
    info.LastWriteTime = info.CreationTime;
  }
  info.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof(info))) return;
  info.FileAttributes = 0;
  if (info.CreationTime.QuadPart != 0)
    SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof(info));
}

// Data already inflated and checked, in the pieces a streamed entry is
// written in.
int WriteWhole(HANDLE file, const unsigned char* data, uint32_t size) {
  for (uint32_t at = 0; at < size;) {
    DWORD take = size - at < kWriteSize ? size - at : kWriteSize;
    DWORD written = 0;
    if (!WriteFile(file, data + at, take, &written, nullptr) || written != take)
      return ZIP_ERR_FAIL;
    at += take;
  }
  return ZIP_OK;
}

// The entry read piece by piece through zlib and written as it comes.
int WriteStreamed(const ZIP_FileEntry& entry, HANDLE file, ZIP_WriteJob* job) {
  ZIP_ReadState state;
  int result = entry.OpenData(&state);
  if (result == ZIP_OK) {
    // A worker reads through its own duplicate of the archive's handle, in
    // turns with the other workers: they share the file pointer.
    if (job) {
      state.file = job->reader;
      state.fileLock = job->readLock;
    }
    unsigned char buffer[kWriteSize];
    for (;;) {
      uint32_t produced = 0;
      result = entry.ReadData(buffer, kWriteSize, &state, &produced);
      if (result != ZIP_OK || produced == 0) break;
      DWORD written = 0;
      if (!WriteFile(file, buffer, produced, &written, nullptr) || written != produced) {
        result = ZIP_ERR_FAIL;
        break;
      }
    }
    int verdict = entry.CloseData(&state);
    if (result == ZIP_OK) result = verdict;
  }
  return result;
}

}  // namespace

int ZIP_FileEntry::ExtractToFile(const wchar_t* path, bool failIfExists) const {
  if (!wideName) return ZIP_ERR_PARAM;
  return ExtractToFile(path, failIfExists, CallerPart(path, wideName), nullptr);
}

int ZIP_FileEntry::ExtractToFile(const wchar_t* path, bool failIfExists, size_t rootLength,
                                 ZIP_WriteJob* job) const {
  // Before any folder or file of it is made: an encrypted entry would
  // otherwise leave an empty file (or its raw bytes) behind.
  if (IsEncrypted()) return ZIP_ERR_FORMAT;
  if (!wideName) return ZIP_ERR_PARAM;
  if (IsDirectory()) {
    if (path) return ZIP_ERR_PARAM;
    if (!IsSafeEntryName(wideName) || HasFoldedComponent(wideName)) return ZIP_ERR_FORMAT;
    return CreateDirectoryPath(wideName) ? ZIP_OK : ZIP_ERR_PARAM;
  }
  // An entry that would land outside its folder is refused whatever path is
  // asked for: a builder never writes such a name.
  if (!IsSafeEntryName(wideName) || HasFoldedComponent(wideName)) return ZIP_ERR_FORMAT;
  const wchar_t* target = path ? path : wideName;
  const size_t callerPart = rootLength;
  // Nothing is written through a link below the caller's folder: no folder
  // on the way may be one (the folder walk refuses them; a path it could not
  // walk is looked at here), and the file is opened without following a
  // link in its own place.
  bool foldersChecked = (std::wcschr(target, L'\\') || std::wcschr(target, L'/')) &&
                        PrepareParentFolder(target, callerPart);
  if (!foldersChecked && HasLinkedFolderBelow(target, callerPart)) return ZIP_ERR_CREATE;

  const bool tentative = job && job->tentative;
  DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  if (tentative) access |= DELETE;
  win::Handle file(createFile(
      target, access, 0, nullptr, failIfExists || tentative ? CREATE_NEW : CREATE_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return tentative ? kWriteDeferred : ZIP_ERR_CREATE;

  int result = ZIP_OK;
  if (job && job->inflater && job->inflater->Inflate(*this, job->reader, job->readLock)) {
    result = WriteWhole(file.Get(), job->inflater->Data(), uncompressedSize);
  } else {
    result = WriteStreamed(*this, file.Get(), job);
  }
  ApplyEntryStamp(file.Get(), dosDate, dosTime, externalAttributes);
  if (job) job->written = file.Release();
  return result;
}

}  // namespace ryxzip
