/*
 * Gives tests under Wine a reach into Unix that plain Win32 calls lack. Paths are translated and
 * Unix programs started through functions that Wine exports, looked up at run time; link making
 * and scratch cleanup build on both and run no command when the translation comes back empty.
 * Drive letters are read and defined by control calls to the mount manager, and a drive object
 * saves the old definition before it replaces it. The operations pending for a restart are read
 * from the registry as a flat list of pairs, filtered, and written back as a whole.
 */
#include "stub/wineside.h"

#include <winioctl.h>

#include <cstring>
#include <memory>

namespace wineside {
namespace {

// Wine's own exports: the Unix name of a file, and a Unix process start.
using UnixNameFn = char*(CDECL*)(LPCWSTR);
using SpawnFn = LONG(WINAPI*)(char* const argv[], int wait);

// Looks only among modules already loaded and takes no reference on them. Null when the module or
// the export is missing, so callers test the result before calling through it.
template <typename Fn>
Fn WineExport(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// The mount manager's drive record (Wine's ddk/mountmgr.h), followed by the
// mount point and device texts at the given offsets.
struct UnixDrive {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDev;
  WCHAR letter;
  // Offsets count bytes from the start of the record; 0 means that there is no such text.
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
constexpr DWORD kDefineUnixDrive =
    CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
constexpr DWORD kQueryUnixDrive = CTL_CODE('m', 33, METHOD_BUFFERED, FILE_READ_ACCESS);

// Closes the handle at the end of its scope. CreateFileW reports failure as INVALID_HANDLE_VALUE,
// not null, so both are left alone.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h) CloseHandle(h);
  }
};

Handle OpenMountManager() {
  return Handle(CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
}

// With DRIVE_NO_ROOT_DIR the bare record is sent and mountPointOffset stays 0, which is how
// WineDrive takes a letter away again. For other types the folder text follows the record, and the
// size sent covers both.
bool DefineDrive(wchar_t letter, UINT type, const std::string& folder) {
  alignas(8) char buffer[1024] = {};
  auto* drive = reinterpret_cast<UnixDrive*>(buffer);
  drive->size = sizeof(UnixDrive);
  drive->type = type;
  drive->letter = letter;
  DWORD size = sizeof(UnixDrive);
  if (type != DRIVE_NO_ROOT_DIR) {
    // The terminator counts too: the record takes 32 bytes, so 992 are left and a folder of up to
    // 991 bytes fits.
    if (folder.size() + 1 > sizeof(buffer) - size) return false;
    drive->mountPointOffset = static_cast<USHORT>(size);
    memcpy(buffer + size, folder.c_str(), folder.size() + 1);
    size += static_cast<DWORD>(folder.size() + 1);
  }
  Handle manager = OpenMountManager();
  DWORD returned = 0;
  return manager.h != INVALID_HANDLE_VALUE &&
         DeviceIoControl(manager.h, kDefineUnixDrive, buffer, size, nullptr, 0, &returned, nullptr);
}

// False when the manager cannot be opened or rejects the query; type and folder are then left as
// the caller had them.
bool QueryDrive(wchar_t letter, UINT& type, std::string& folder) {
  alignas(8) char buffer[1024] = {};
  auto* drive = reinterpret_cast<UnixDrive*>(buffer);
  drive->size = sizeof(UnixDrive);
  drive->letter = letter;
  Handle manager = OpenMountManager();
  DWORD returned = 0;
  // One byte less than the buffer is offered for the answer, so its last byte stays zero and the
  // text read below always ends inside the buffer.
  if (manager.h == INVALID_HANDLE_VALUE ||
      !DeviceIoControl(manager.h, kQueryUnixDrive, buffer, sizeof(UnixDrive), buffer,
                       sizeof(buffer) - 1, &returned, nullptr)) {
    return false;
  }
  type = drive->type;
  folder = drive->mountPointOffset ? std::string(buffer + drive->mountPointOffset) : std::string();
  return true;
}

constexpr wchar_t kPendingKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// The value as a list of texts: source, target, source, target...
std::vector<std::wstring> ReadPending() {
  std::vector<std::wstring> items;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPendingKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return items;
  DWORD bytes = 0;
  DWORD type = 0;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && bytes > 0) {
    // Two spare characters stay zero and make up for an odd byte count, which the division rounds
    // down.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &bytes) == ERROR_SUCCESS) {
      // Pairs: an empty target is a text of its own, so split on every terminator.
      const size_t count = bytes / sizeof(wchar_t);
      // A deletion of a is stored as a, 0, 0, 0. The loop reads "a", "" and "" from it; the odd
      // empty text at the end is dropped, which leaves one pair.
      size_t start = 0;
      for (size_t i = 0; i < count; ++i) {
        if (data[i] != L'\0') continue;
        items.emplace_back(data.data() + start, i - start);
        start = i + 1;
      }
      // The list ends with an extra terminator, read above as one more empty text.
      if (items.size() % 2 == 1 && items.back().empty()) items.pop_back();
    }
  }
  RegCloseKey(key);
  return items;
}

// Writes the form ReadPending splits: a terminator after each text and one more at the end. An
// empty list removes the value itself. Failures are not reported.
void WritePending(const std::vector<std::wstring>& items) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPendingKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  if (items.empty()) {
    RegDeleteValueW(key, kPendingValue);
  } else {
    std::wstring data;
    for (const std::wstring& item : items) {
      data += item;
      data.push_back(L'\0');
    }
    data.push_back(L'\0');
    RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

std::wstring WithoutNtPrefix(const std::wstring& path) {
  return path.rfind(L"\\??\\", 0) == 0 ? path.substr(4) : path;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string UnixPath(const std::wstring& windowsPath) {
  auto unixName = WineExport<UnixNameFn>(L"kernel32.dll", "wine_get_unix_file_name");
  if (!unixName) return {};
  char* name = unixName(windowsPath.c_str());
  if (!name) return {};
  std::string result(name);
  // Wine allocates the name on the process heap and leaves it to the caller to free.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

bool RunUnix(const std::vector<std::string>& argv) {
  auto spawn = WineExport<SpawnFn>(L"ntdll.dll", "__wine_unix_spawnvp");
  if (!spawn || argv.empty()) return false;
  // The spawn call wants writable char pointers, so each argument is copied. The arrays stay where
  // they are when the vector of owners grows, which keeps the collected pointers valid.
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<char*> pointers;
  for (const std::string& arg : argv) {
    texts.emplace_back(new char[arg.size() + 1]);
    memcpy(texts.back().get(), arg.c_str(), arg.size() + 1);
    pointers.push_back(texts.back().get());
  }
  pointers.push_back(nullptr);
  return spawn(pointers.data(), 1) == 0;
}

// The link must be a free name: when a folder already stands there, ln puts the new link inside
// it.
bool MakeSymlink(const std::wstring& target, const std::wstring& link) {
  const std::string unixTarget = UnixPath(target);
  const std::string unixLink = UnixPath(link);
  return !unixTarget.empty() && !unixLink.empty() &&
         RunUnix({"/bin/ln", "-s", unixTarget, unixLink});
}

ScratchFolder::ScratchFolder() {
  static int counter = 0;
  CreateDirectoryW(L"C:\\ryxtest", nullptr);
  // The process ID keeps parallel runs apart, the counter keeps folders of one process apart, and
  // the tick count helps when a process ID comes round again.
  path_ = L"C:\\ryxtest\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount());
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  const std::string unixPath = UnixPath(path_);
  // Never more than this test's own folder.
  if (unixPath.find("/ryxtest/") != std::string::npos) RunUnix({"/bin/rm", "-rf", unixPath});
}

bool WriteFile(const std::wstring& path, const char* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The leading :: is needed to reach the Win32 function instead of this namespace's own
  // WriteFile.
  const BOOL ok = ::WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(file);
  return ok != FALSE;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

WineDrive::WineDrive(wchar_t letter, UINT type, const std::string& unixFolder) : letter_(letter) {
  // The old definition must be read before the next line overwrites it. A failed query counts as a
  // letter that was not defined.
  if (!QueryDrive(letter, previousType_, previousFolder_)) previousType_ = DRIVE_NO_ROOT_DIR;
  defined_ = DefineDrive(letter, type, unixFolder);
}

WineDrive::~WineDrive() {
  if (previousType_ == DRIVE_NO_ROOT_DIR || previousFolder_.empty()) {
    DefineDrive(letter_, DRIVE_NO_ROOT_DIR, {});
  } else {
    DefineDrive(letter_, previousType_, previousFolder_);
  }
}

// A letter must be free both in the system's drive mask, where P is bit 15, and at the mount
// manager. Returns a null character when P to Y are all taken.
wchar_t FreeDriveLetter() {
  const DWORD used = GetLogicalDrives();
  for (wchar_t letter = L'P'; letter <= L'Y'; ++letter) {
    UINT type;
    std::string folder;
    if (!(used & (1u << (letter - L'A'))) && !QueryDrive(letter, type, folder)) return letter;
  }
  return L'\0';
}

std::vector<std::wstring> PendingDeletions() {
  const std::vector<std::wstring> items = ReadPending();
  std::vector<std::wstring> deletions;
  // Items come in pairs. One with a target is a rename, not a deletion, and is passed over.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i + 1].empty()) deletions.push_back(WithoutNtPrefix(items[i]));
  }
  return deletions;
}

void ForgetPendingUnder(const std::wstring& prefix) {
  const std::vector<std::wstring> items = ReadPending();
  std::vector<std::wstring> kept;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (StartsWithNoCase(WithoutNtPrefix(items[i]), prefix)) continue;
    kept.push_back(items[i]);
    kept.push_back(items[i + 1]);
  }
  // The registry is written only when something was dropped. Kept pairs go back with their prefix
  // as they were read.
  if (kept.size() != items.size()) WritePending(kept);
}

}  // namespace wineside
