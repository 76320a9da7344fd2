// Test helper: a reader of a log (or of any file) that holds a lock on it,
// or just holds it open, until told to let go.
//   log_locker PATH FORM EVENT
// FORM: "turn" (exclusive lock on the writers' turn byte), "turnshared"
// (shared lock on that byte), "whole" (shared lock on every byte, as backup
// and indexing readers take), "open" (no lock: the file open for reading,
// sharing reading and writing). Sets the named event EVENT_ready once it
// holds the file, then waits for EVENT_release (at most five minutes).
// Exit code 0 after a release, 1 when the file could not be opened, 2 when
// the lock could not be taken, 3 for bad arguments, 4 on time-out.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 3;
  const std::wstring form = argv[2];
  const std::wstring base = argv[3];
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (base + L"_ready").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, (base + L"_release").c_str());
  if (!ready || !release) return 3;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  OVERLAPPED where = {};
  DWORD low = 1, high = 0, flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (form == L"turn" || form == L"turnshared") {
    where.OffsetHigh = 0x7fffffff;
    if (form == L"turn") flags |= LOCKFILE_EXCLUSIVE_LOCK;
  } else if (form == L"whole") {
    low = MAXDWORD;
    high = MAXDWORD;
  } else if (form != L"open") {
    return 3;
  }
  if (form != L"open" && !LockFileEx(file, flags, 0, low, high, &where)) return 2;
  SetEvent(ready);
  const DWORD wait = WaitForSingleObject(release, 300000);
  CloseHandle(file);
  CloseHandle(release);
  CloseHandle(ready);
  return wait == WAIT_OBJECT_0 ? 0 : 4;
}
