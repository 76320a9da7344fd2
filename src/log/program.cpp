// Facts about the running program for the log header: its name and version.
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

#include "log/cmplog.h"
#include "log/logtext.h"
#include "win/win.h"

namespace {

// version.dll is loaded from the system folder when needed, so the program's
// import table stays on the core system libraries.
class VersionLibrary {
 public:
  VersionLibrary() {
    module_.Reset(win::LoadSystemLibrary(L"version.dll"));
    if (!module_) return;
    getSize_ = reinterpret_cast<GetSizeFn>(
        reinterpret_cast<void*>(GetProcAddress(module_.Get(), "GetFileVersionInfoSizeW")));
    getInfo_ = reinterpret_cast<GetInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module_.Get(), "GetFileVersionInfoW")));
    query_ = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(module_.Get(), "VerQueryValueW")));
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
    // The query hands back a pointer into block, not a copy, so the structure is copied out before
    // block is freed on return.
    if (!query_(block.get(), L"\\", &root, &length) || !root || length < sizeof(VS_FIXEDFILEINFO))
      return false;
    *info = *static_cast<const VS_FIXEDFILEINFO*>(root);
    return true;
  }

 private:
  using GetSizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using GetInfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  // The three pointers below lead into this module and are valid only while it stays loaded.
  win::Module module_;
  GetSizeFn getSize_ = nullptr;
  GetInfoFn getInfo_ = nullptr;
  QueryFn query_ = nullptr;
};

}  // namespace

bool GetProgramFileName(wchar_t* buffer, std::size_t capacity) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that does not fit returns MAX_PATH; the clamp keeps the terminator inside the array. On
  // failure n is 0 and the name comes out empty.
  if (n >= MAX_PATH) n = MAX_PATH - 1;
  path[n] = L'\0';
  win::FormatBounded(buffer, capacity, L"%s", cmplog::PathLastComponent(path));
  return true;
}

bool GetProgramFileVersion(wchar_t* buffer, std::size_t capacity) {
  if (!buffer || capacity < 10) return false;
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A cut path could name a different file, so it is refused here rather than shortened.
  if (n == 0 || n >= MAX_PATH) return false;
  VersionLibrary library;
  VS_FIXEDFILEINFO info{};
  if (!library.ReadFixedInfo(path, &info)) return false;
  return win::FormatBounded(buffer, capacity, L"%d.%d.%d.%d", HIWORD(info.dwFileVersionMS),
                            LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS),
                            LOWORD(info.dwFileVersionLS));
}
