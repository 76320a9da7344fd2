// Test helper: holds a file open without sharing until told to let go.
//   holdfile.exe PATH EVENT   opens PATH, sets the named event EVENT_ready,
//                             waits for EVENT_release (at most a minute)
// Exit code 0 after a release, 1 when the file could not be opened, 2 on
// time-out.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 3;
  const std::wstring base = argv[2];
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (base + L"_ready").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, (base + L"_release").c_str());
  if (!ready || !release) return 3;
  HANDLE file =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  SetEvent(ready);
  const DWORD wait = WaitForSingleObject(release, 60000);
  CloseHandle(file);
  CloseHandle(release);
  CloseHandle(ready);
  return wait == WAIT_OBJECT_0 ? 0 : 2;
}
