// Facts about the running program for the log header: its name and version.
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

#include "log/cmplog.h"
#include "log/logtext.h"

namespace {

// version.dll is loaded from the system folder when needed, so the program's
// import table stays on the core system libraries.
class VersionLibrary {
 public:
  VersionLibrary() {
    module_ = LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module_) {
      // Systems without the search flags: the full system path instead.
      wchar_t path[MAX_PATH];
      UINT n = GetSystemDirectoryW(path, MAX_PATH);
      if (n > 0 && n < MAX_PATH && _snwprintf(path + n, MAX_PATH - n, L"\\version.dll") > 0) {
        path[MAX_PATH - 1] = L'\0';
        module_ = LoadLibraryW(path);
      }
    }
    if (!module_) return;
    getSize_ = reinterpret_cast<GetSizeFn>(reinterpret_cast<void*>(
        GetProcAddress(module_, "GetFileVersionInfoSizeW")));
    getInfo_ = reinterpret_cast<GetInfoFn>(reinterpret_cast<void*>(
        GetProcAddress(module_, "GetFileVersionInfoW")));
    query_ = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(module_, "VerQueryValueW")));
  }
  ~VersionLibrary() {
    if (module_) FreeLibrary(module_);
  }
  VersionLibrary(const VersionLibrary&) = delete;
  VersionLibrary& operator=(const VersionLibrary&) = delete;

  // The fixed file information of the file's version resource.
  bool ReadFixedInfo(const wchar_t* path, VS_FIXEDFILEINFO* info) const {
    if (!getSize_ || !getInfo_ || !query_) return false;
    DWORD ignored = 0;
    DWORD size = getSize_(path, &ignored);
    if (size == 0) return false;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block || !getInfo_(path, 0, size, block.get())) return false;
    void* root = nullptr;
    UINT length = 0;
    if (!query_(block.get(), L"\\", &root, &length) || !root || length < sizeof(VS_FIXEDFILEINFO))
      return false;
    *info = *static_cast<const VS_FIXEDFILEINFO*>(root);
    return true;
  }

 private:
  using GetSizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using GetInfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  HMODULE module_ = nullptr;
  GetSizeFn getSize_ = nullptr;
  GetInfoFn getInfo_ = nullptr;
  QueryFn query_ = nullptr;
};

bool CopyText(wchar_t* buffer, std::size_t capacity, const wchar_t* text) {
  if (!buffer || capacity == 0) return false;
  int n = _snwprintf(buffer, capacity, L"%s", text);
  buffer[capacity - 1] = L'\0';
  return n >= 0 && static_cast<std::size_t>(n) < capacity;
}

}  // namespace

bool GetProgramFileName(wchar_t* buffer, std::size_t capacity) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n >= MAX_PATH) n = MAX_PATH - 1;
  path[n] = L'\0';
  CopyText(buffer, capacity, cmplog::PathLastComponent(path));
  return true;
}

bool GetProgramFileVersion(wchar_t* buffer, std::size_t capacity) {
  if (!buffer || capacity < 10) return false;
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  VersionLibrary library;
  VS_FIXEDFILEINFO info{};
  if (!library.ReadFixedInfo(path, &info)) return false;
  int written = _snwprintf(buffer, capacity, L"%d.%d.%d.%d", HIWORD(info.dwFileVersionMS),
                           LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS),
                           LOWORD(info.dwFileVersionLS));
  buffer[capacity - 1] = L'\0';
  return written >= 0 && static_cast<std::size_t>(written) < capacity;
}
