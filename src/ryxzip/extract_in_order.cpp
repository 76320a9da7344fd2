// The entries extracted one by one on the calling thread, and the steps of
// one entry that the worker pool takes as well: its path, its extraction, the
// failure it leaves.
#include "ryxzip/extract_in_order.h"

#include <windows.h>

#include <cwchar>

#include "ryxzip/entry_name.h"
#include "ryxzip/folder_walk.h"
#include "ryxzip/ryxzip.h"
#include "win/win.h"

namespace ryxzip {

int BuildPath(const ZIP_FileEntry* entry, const wchar_t* destination, wchar_t* path, int* length) {
  const wchar_t* name = entry->wideName;
  if (!name) return ZIP_ERR_FAIL;
  if (!IsSafeEntryName(name) || HasFoldedComponent(name)) return ZIP_ERR_FORMAT;
  const bool fitted = destination
                          ? win::FormatBounded(path, kPathCapacity, L"%s\\%s", destination, name)
                          : win::FormatBounded(path, kPathCapacity, L"%s", name);
  *length = fitted ? static_cast<int>(std::wcslen(path)) : 0;
  return fitted ? ZIP_OK : ZIP_ERR_FAIL;
}

int ExtractOne(const ZIP_FileEntry* entry, wchar_t* path, int length, size_t rootLength,
               ZIP_WriteJob* job) {
  // A folder entry too: nothing of an encrypted entry is made.
  if (entry->IsEncrypted()) return ZIP_ERR_FORMAT;
  if (entry->IsDirectory()) {
    path[length - 1] = L'\0';
    return CreateEntryFolderPath(path, rootLength) ? ZIP_OK : ZIP_ERR_FAIL;
  }
  return entry->ExtractToFile(path, false, rootLength, job);
}

size_t RootLength(const wchar_t* destination) {
  return destination ? std::wcslen(destination) + 1 : 0;
}

DWORD SystemErrorOf(int result) {
  switch (result) {
    case ZIP_ERR_FAIL:
    case ZIP_ERR_SEEK:
    case ZIP_ERR_CREATE:
    case ZIP_ERR_OPEN:
      return GetLastError();
    default:
      return 0;
  }
}

int NoteFailed(ZIP_ExtractFailure* failure, uint32_t index, int result, DWORD error) {
  if (failure) *failure = {index, result, error};
  return result;
}

int ExtractInOrder(const ZIP_File& archive, const wchar_t* destination,
                   ZIP_ProgressCallback callback, void* userData, ZIP_ExtractFailure* failure,
                   uint32_t from, uint32_t announced) {
  const uint32_t count = archive.GetEntryCount();
  for (uint32_t i = from; i < count; ++i) {
    wchar_t path[kPathCapacity];
    int length = 0;
    int result = BuildPath(archive.GetEntry(i), destination, path, &length);
    // Refused before the callback hears of it, so nothing of it is written.
    if (result != ZIP_OK) return NoteFailed(failure, i, result, 0);
    if (callback && i >= announced) {
      ZIP_ExtractProgress progress{i + 1, count, path};
      if (!callback(userData, &progress)) return ZIP_OK;
    }
    SetLastError(ERROR_SUCCESS);
    result = ExtractOne(archive.GetEntry(i), path, length, RootLength(destination), nullptr);
    if (result != ZIP_OK) return NoteFailed(failure, i, result, SystemErrorOf(result));
  }
  return ZIP_OK;
}

}  // namespace ryxzip
