// ZIP_File: open and close, lookups by index, name and iteration.
#include <cstring>
#include <new>

#include "ryxzip/ryxzip.h"

namespace ryxzip {

ZIP_FileEntry::~ZIP_FileEntry() {
  delete[] name;
  delete[] extraField;
  delete[] comment;
}

bool ZIP_FileEntry::IsDirectory() const {
  if (!name || !name[0]) return false;
  char last = name[std::strlen(name) - 1];
  if (last == '/') return true;
  return last == '\\' && compressedSize == 0 && uncompressedSize == 0;
}

ZIP_File::~ZIP_File() { Close(); }

int ZIP_File::Open(const wchar_t* path, bool readOnly) {
  if (file_ != INVALID_HANDLE_VALUE || entries_) Close();
  if (!path) return ZIP_ERR_PARAM;
  readOnly_ = readOnly;
  // Read-only opens share reading, so the running program and short-lived
  // readers of the same package can all have it open at once.
  DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD share = readOnly ? FILE_SHARE_READ : 0;
  file_ = CreateFileW(path, access, share, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return ZIP_ERR_OPEN;
  int result = ReadDirectory();
  if (result != ZIP_OK) Close();
  return result;
}

int ZIP_File::Close() {
  for (uint32_t i = 0; i < count_; ++i) delete entries_[i];
  delete[] entries_;
  entries_ = nullptr;
  count_ = 0;
  delete[] comment_;
  comment_ = nullptr;
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  readOnly_ = true;
  centralDirectoryOffset_ = 0;
  return ZIP_OK;
}

ZIP_FileEntry* ZIP_File::GetEntry(uint32_t index) const {
  return index < count_ ? entries_[index] : nullptr;
}

ZIP_FileEntry* ZIP_File::NextEntry(ZIP_Cursor& cursor) const {
  if (cursor.next >= count_) return nullptr;
  return entries_[cursor.next++];
}

ZIP_FileEntry* ZIP_File::FindEntry(const wchar_t* name) const {
  if (!name || count_ == 0) return nullptr;
  int needed = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return nullptr;
  char* narrow = new (std::nothrow) char[needed];
  if (!narrow) return nullptr;
  ZIP_FileEntry* found = nullptr;
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, needed, nullptr, nullptr) > 0) {
    for (uint32_t i = 0; i < count_ && !found; ++i) {
      if (_stricmp(entries_[i]->name, narrow) == 0) found = entries_[i];
    }
  }
  delete[] narrow;
  return found;
}

}  // namespace ryxzip
