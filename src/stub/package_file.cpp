#include "stub/package_file.h"

namespace {

using AreMappedFilesTheSameFn = LONG(NTAPI*)(PVOID image, PVOID view);

// The system's own identity test of two mapped views (the loader's): the
// same file object behind both, whatever names it has had. A name test
// would not do: Wine keeps an image's old name after it was renamed, and
// the name of the file put in its place is that very name.
bool BacksImage(HMODULE module, HANDLE file) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto areTheSame = ntdll ? reinterpret_cast<AreMappedFilesTheSameFn>(reinterpret_cast<void*>(
                                GetProcAddress(ntdll, "NtAreMappedFilesTheSame")))
                          : nullptr;
  if (!areTheSame) return false;
  win::Handle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return false;
  void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 1);
  if (!view) return false;
  const bool same = areTheSame(module, view) == 0;  // STATUS_SUCCESS
  UnmapViewOfFile(view);
  return same;
}

}  // namespace

bool OpenRunningPackageFile(HMODULE module, const wchar_t* path, win::Handle* file) {
  file->Reset();
  if (!path || !path[0]) return false;
  win::Handle opened(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!opened || !BacksImage(module, opened.Get())) return false;
  file->Reset(opened.Release());
  return true;
}
