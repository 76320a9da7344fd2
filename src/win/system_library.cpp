// Libraries of the system folder, loaded when a run needs them.
#include "win/win.h"

namespace win {

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (!name) return nullptr;
  if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  // Systems without the search flags: the full system path instead.
  wchar_t system[MAX_PATH], path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || !JoinPath(path, MAX_PATH, system, name)) return nullptr;
  return LoadLibraryW(path);
}

void* SystemFunctionAddress(const wchar_t* name, const char* function) {
  if (!function) return nullptr;
  // The reference taken here is never given back: the library stays.
  HMODULE module = LoadSystemLibrary(name);
  return module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
}

}  // namespace win
