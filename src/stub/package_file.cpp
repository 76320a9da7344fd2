#include "stub/package_file.h"

namespace {

using AreMappedFilesTheSameFn = LONG(NTAPI*)(PVOID image, PVOID view);

// The system's identity test of two mapped views (ntdll's, present on every
// Windows and in Wine): the same file behind both, whatever names it has had.
// A name test would not do: Wine keeps an image's old name after it was
// renamed, and the file put in its place has that very name.
OwnFile BacksImage(HMODULE module, HANDLE file) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto areTheSame = ntdll ? reinterpret_cast<AreMappedFilesTheSameFn>(reinterpret_cast<void*>(
                                GetProcAddress(ntdll, "NtAreMappedFilesTheSame")))
                          : nullptr;
  if (!areTheSame) return OwnFile::Unreadable;
  win::Handle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return OwnFile::Unreadable;
  void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 1);
  if (!view) return OwnFile::Unreadable;
  const bool same = areTheSame(module, view) == 0;  // STATUS_SUCCESS
  UnmapViewOfFile(view);
  return same ? OwnFile::Opened : OwnFile::Replaced;
}

}  // namespace

OwnFile OpenRunningPackageFile(HMODULE module, const wchar_t* path, win::Handle* file) {
  file->Reset();
  if (!path || !path[0]) return OwnFile::Unreadable;
  win::Handle opened(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!opened) return OwnFile::Unreadable;
  const OwnFile verdict = BacksImage(module, opened.Get());
  if (verdict == OwnFile::Opened) file->Reset(opened.Release());
  return verdict;
}
