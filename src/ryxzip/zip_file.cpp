// ZIP_File: open and close, lookups by index, name and iteration.
#include <cwchar>
#include <new>

#include "ryxzip/entry_name.h"
#include "ryxzip/ryxzip.h"
#include "win/win.h"

namespace ryxzip {

ZIP_FileEntry::~ZIP_FileEntry() {
  delete[] name;
  delete[] wideName;
  delete[] extraField;
  delete[] comment;
}

bool ZIP_FileEntry::IsDirectory() const {
  if (!wideName || !wideName[0]) return false;
  return win::IsSeparator(wideName[std::wcslen(wideName) - 1]);
}

namespace {

// Each name is read once, in the system's ANSI code page as every path is;
// nothing reads the 8-bit name again in another one. A folder entry is an
// entry without data: one that holds data under a folder's name is refused,
// or its data would never be read or checked.
int ReadNames(ZIP_FileEntry* const* entries, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ZIP_FileEntry* entry = entries[i];
    int needed = MultiByteToWideChar(CP_ACP, 0, entry->name, -1, nullptr, 0);
    if (needed <= 1) return ZIP_ERR_FORMAT;
    entry->wideName = new (std::nothrow) wchar_t[needed];
    if (!entry->wideName) return ZIP_ERR_NO_MEMORY;
    if (MultiByteToWideChar(CP_ACP, 0, entry->name, -1, entry->wideName, needed) != needed)
      return ZIP_ERR_FORMAT;
    if (entry->IsDirectory() && (entry->compressedSize != 0 || entry->uncompressedSize != 0))
      return ZIP_ERR_FORMAT;
  }
  return ZIP_OK;
}

}  // namespace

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
  if (result == ZIP_OK) result = ReadNames(entries_, count_);
  if (result != ZIP_OK) Close();
  return result;
}

int ZIP_File::Open(HANDLE file) {
  if (file_ != INVALID_HANDLE_VALUE || entries_) Close();
  if (!file || file == INVALID_HANDLE_VALUE) return ZIP_ERR_PARAM;
  readOnly_ = true;
  HANDLE own = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own, FILE_GENERIC_READ,
                       FALSE, 0))
    return ZIP_ERR_OPEN;
  file_ = own;
  int result = ReadDirectory();
  if (result == ZIP_OK) result = ReadNames(entries_, count_);
  if (result != ZIP_OK) Close();
  return result;
}

int ZIP_File::Close() {
  DiscardDirectory();
  // The owner gives the handle back; the member keeps the header free of it.
  win::Handle archive(file_);
  file_ = INVALID_HANDLE_VALUE;
  readOnly_ = true;
  return ZIP_OK;
}

ZIP_FileEntry* ZIP_File::GetEntry(uint32_t index) const {
  return index < count_ ? entries_[index] : nullptr;
}

ZIP_FileEntry* ZIP_File::NextEntry(ZIP_Cursor& cursor) const {
  if (cursor.next >= count_) return nullptr;
  return entries_[cursor.next++];
}

// Compared in wide characters: folding the bytes of a double-byte name would
// fold trail bytes that only look like letters.
ZIP_FileEntry* ZIP_File::FindEntry(const wchar_t* name) const {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < count_; ++i) {
    if (CompareEntryNames(entries_[i]->wideName, name) == 0) return entries_[i];
  }
  return nullptr;
}

}  // namespace ryxzip
