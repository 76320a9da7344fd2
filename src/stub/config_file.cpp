#include "stub/config_file.h"

#include <windows.h>
#include <oleauto.h>
#include <shlwapi.h>

#include <cwchar>
#include <cwctype>

#include "definition/ryxpkg.h"
#include "ryxzip/ryxzip.h"
#include "win/win.h"

namespace {

// Paths of the working folder are at most 260 characters.
constexpr size_t kTargetChars = MAX_PATH + 1;

// Access to a SAFEARRAY's elements, given up on every way out.
class ArrayAccess {
 public:
  explicit ArrayAccess(SAFEARRAY* array) : array_(array) {
    if (FAILED(SafeArrayAccessData(array_, &data_))) data_ = nullptr;
  }
  ~ArrayAccess() {
    if (data_) SafeArrayUnaccessData(array_);
  }
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;
  const void* Data() const { return data_; }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
};

// The bytes of a one-dimensional byte array; false for any other value.
bool ByteCount(const VARIANT& content, DWORD* count) {
  if (content.vt != (VT_ARRAY | VT_UI1) || !content.parray) return false;
  SAFEARRAY* array = content.parray;
  LONG lower = 0;
  LONG upper = -1;
  if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1 ||
      FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return false;
  *count = upper >= lower ? static_cast<DWORD>(upper - lower) + 1 : 0;
  return true;
}

}  // namespace

bool WriteConfigurationFileOf(const RyxPkg& package, const ryxzip::ZIP_File& archive) {
  if (!package.HasConfigUi()) return true;
  const wchar_t* name = package.GetConfigFileName();
  if (!name || !name[0]) return true;
  if (!archive.FindEntry(name)) return true;

  const VARIANT& content = package.GetConfigData();
  DWORD count = 0;
  if (!ByteCount(content, &count)) return false;
  // The name comes from the package data: never let it reach outside the
  // working folder.
  if (!ryxzip::IsSafeEntryName(name)) return false;

  win::Handle file(
      CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  ArrayAccess access(content.parray);
  if (!access.Data()) return false;
  DWORD written = 0;
  return WriteFile(file.Get(), access.Data(), count, &written, nullptr) && written == count;
}

bool IsUsableConfigFile(const wchar_t* path) {
  if (!path || !path[0]) return false;
  const wchar_t* rest = path;
  if (wcsncmp(path, L"\\\\?\\", 4) == 0) {
    // The long-path form of a drive or share path, never of a volume or a
    // device object.
    rest = path + 4;
    const bool drivePath = iswalpha(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
    if (!drivePath && _wcsnicmp(rest, L"UNC\\", 4) != 0) return false;
  } else if (wcsncmp(path, L"\\\\.\\", 4) == 0) {
    return false;  // the device namespace
  }
  // A pattern names no one file: a look-up would find one, a copy none.
  if (wcspbrk(rest, L"*?<>\"")) return false;

  // Opened for its attributes only: neither read nor blocked by the sharing
  // of another opener. A folder does not open this way.
  win::Handle file(CreateFileW(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) return false;  // NUL, CON, COM1, pipes
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file.Get(), &info) &&
         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool CopyConfigFileInto(const wchar_t* source, const wchar_t* workingFolder, wchar_t* target,
                        size_t capacity) {
  if (!target || capacity == 0) return false;
  target[0] = L'\0';
  if (!source || !workingFolder || !workingFolder[0]) return false;
  const wchar_t* name = PathFindFileNameW(source);
  if (!name || !name[0]) return false;

  // One backslash between folder and name, also for a folder such as "C:\".
  const size_t limit = capacity < kTargetChars ? capacity : kTargetChars;
  if (!win::JoinPath(target, limit, workingFolder, name)) return false;
  return CopyFileW(source, target, FALSE) != FALSE;
}
