// Writing one entry to a file, with the entry's time and attributes.
#include <cwchar>

#include "ryxzip/entry_name.h"
#include "ryxzip/extract_job.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/unique_handle.h"

namespace ryxzip {
namespace {

// Matches the input pieces of a read (64 KiB measured fastest).
constexpr uint32_t kWriteSize = 65536;

// Creates the folders in front of the file; a failure here is left to the
// file creation to report.
void PrepareParentFolder(const wchar_t* path) {
  const wchar_t* lastSeparator = nullptr;
  for (const wchar_t* c = path; *c; ++c) {
    if (*c == L'\\' || *c == L'/') lastSeparator = c;
  }
  if (!lastSeparator) return;
  wchar_t folder[kPathCapacity];
  size_t length = static_cast<size_t>(lastSeparator - path) + 1;
  if (length >= kPathCapacity) return;
  wmemcpy(folder, path, length);
  folder[length] = L'\0';
  CreateDirectoryPath(folder);
}

// The DOS stamp is local time; the file system keeps UTC.
bool EntryTimeUtc(uint32_t dosDate, uint32_t dosTime, FILETIME* utc) {
  FILETIME local;
  if (!DosDateTimeToFileTime(static_cast<WORD>(dosDate), static_cast<WORD>(dosTime), &local)) return false;
  return LocalFileTimeToFileTime(&local, utc) != FALSE;
}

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
  if (EntryTimeUtc(dosDate, dosTime, &utc)) {
    info.CreationTime.LowPart = utc.dwLowDateTime;
    info.CreationTime.HighPart = static_cast<LONG>(utc.dwHighDateTime);
    info.LastWriteTime = info.CreationTime;
  }
  info.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof(info))) return;
  info.FileAttributes = 0;
  if (info.CreationTime.QuadPart != 0) SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof(info));
}

}  // namespace

int ZIP_FileEntry::ExtractToFile(const wchar_t* path, bool failIfExists) const {
  return ExtractToFile(path, failIfExists, nullptr);
}

int ZIP_FileEntry::ExtractToFile(const wchar_t* path, bool failIfExists, ZIP_WriteJob* job) const {
  wchar_t ownName[kPathCapacity];
  bool converted = EntryNameToWide(name, CP_THREAD_ACP, ownName, kPathCapacity);
  if (IsDirectory()) {
    if (path || !converted) return ZIP_ERR_PARAM;
    if (!IsSafeEntryName(ownName)) return ZIP_ERR_FORMAT;
    return CreateDirectoryPath(ownName) ? ZIP_OK : ZIP_ERR_PARAM;
  }
  // An entry that would land outside its folder is refused whatever path is
  // asked for: a builder never writes such a name.
  if (!converted) return path ? ZIP_ERR_FAIL : ZIP_ERR_PARAM;
  if (!IsSafeEntryName(ownName)) return ZIP_ERR_FORMAT;
  const wchar_t* target = path ? path : ownName;
  if (std::wcschr(target, L'\\') || std::wcschr(target, L'/')) PrepareParentFolder(target);

  const bool tentative = job && job->tentative;
  DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  if (tentative) access |= DELETE;
  UniqueHandle file(createFile(target, access, 0, nullptr, failIfExists || tentative ? CREATE_NEW : CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) return tentative ? kWriteDeferred : ZIP_ERR_CREATE;

  ZIP_ReadState state;
  int result = OpenData(&state);
  if (result == ZIP_OK) {
    // A worker reads through its own handle: the archive's file pointer is
    // not shared between threads.
    if (job) state.file = job->reader;
    unsigned char buffer[kWriteSize];
    for (;;) {
      uint32_t produced = 0;
      result = ReadData(buffer, kWriteSize, &state, &produced);
      if (result != ZIP_OK || produced == 0) break;
      DWORD written = 0;
      if (!WriteFile(file.Get(), buffer, produced, &written, nullptr) || written != produced) {
        result = ZIP_ERR_FAIL;
        break;
      }
    }
    int verdict = CloseData(&state);
    if (result == ZIP_OK) result = verdict;
  }
  ApplyEntryStamp(file.Get(), dosDate, dosTime, externalAttributes);
  if (job) job->written = file.Release();
  return result;
}

}  // namespace ryxzip
