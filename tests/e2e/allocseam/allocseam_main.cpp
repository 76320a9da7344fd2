// The stub with an allocation seam: a test-only program
// (ryxstub_allocseam.exe) built from the product's sources with this main
// and its own global operator new. From the entry on it counts every
// allocation made through operator new; the environment it is started with
// says which one fails. The product's own main never reads any of these.
//
//   RYX_FAIL_ALLOCATION=N       the N-th allocation fails: a throwing one
//                               throws std::bad_alloc, a nothrow one gives
//                               null; every other one succeeds
//   RYX_ALLOCATION_REPORT=FILE  at the end FILE receives the number of
//                               allocations, then the numbers of the
//                               throwing ones, separated by blanks
//   RYX_ALLOCATION_RUN_START=FILE  at the end FILE receives the number of
//                               allocations made before the install run's
//                               machine checks (a window install: before
//                               Install was clicked, plus the run's log)
//
// The machine's answers are fixed (WMI running, no virtual guest, no TPM),
// so that every allocation counted is the stub's own. Extraction runs on the
// entry's thread alone and only that thread's allocations are counted, so
// that allocation N is the same one in every run.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ryxzip/extract_pool.h"
#include "stub/entry.h"
#include "stub/run_platform.h"

namespace {

constexpr unsigned kMaxRecorded = 8192;

volatile LONG armed = 0;
DWORD countedThread = 0;
volatile LONG count = 0;
LONG failAt = 0;
unsigned long throwing[kMaxRecorded];
volatile LONG throwingCount = 0;
LONG runStart = -1;

// Null when this allocation is the one that fails.
void* Allocate(std::size_t size, bool canThrow) {
  if (armed && GetCurrentThreadId() == countedThread) {
    const LONG n = InterlockedIncrement(&count);
    if (canThrow) {
      const LONG slot = InterlockedIncrement(&throwingCount) - 1;
      if (slot < static_cast<LONG>(kMaxRecorded)) throwing[slot] = static_cast<unsigned long>(n);
    }
    if (n == failAt) return nullptr;
  }
  return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size, true);
  if (!p) throw std::bad_alloc();
  return p;
}

class FixedProbes : public probes::SystemProbes {
 public:
  bool IsWmiServiceRunning() override { return true; }
  void ReadManufacturers(probes::ManufacturerTexts& texts) override { texts = {}; }
  void ReadSmbiosTable(std::vector<BYTE>& bytes) override { bytes.clear(); }
};

std::unique_ptr<probes::SystemProbes> MakeFixedProbes() {
  if (runStart < 0) runStart = count;
  return std::make_unique<FixedProbes>();
}

void NoRestart(const RunOptions&, Prompter&) {}

// The file the variable names, made anew for writing; none when the test
// asked for none. Nothing here allocates: the count is final by now.
HANDLE CreateReportFile(const wchar_t* variable) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(variable, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

void WriteRunStart() {
  HANDLE file = CreateReportFile(L"RYX_ALLOCATION_RUN_START");
  if (file == INVALID_HANDLE_VALUE) return;
  char number[16];
  DWORD written = 0;
  const int length = std::snprintf(number, sizeof number, "%ld", static_cast<long>(runStart));
  WriteFile(file, number, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

void WriteReport() {
  HANDLE file = CreateReportFile(L"RYX_ALLOCATION_REPORT");
  if (file == INVALID_HANDLE_VALUE) return;
  char number[16];
  DWORD written = 0;
  int length = std::snprintf(number, sizeof number, "%ld", static_cast<long>(count));
  WriteFile(file, number, static_cast<DWORD>(length), &written, nullptr);
  const LONG recorded =
      throwingCount < static_cast<LONG>(kMaxRecorded) ? throwingCount : kMaxRecorded;
  for (LONG i = 0; i < recorded; ++i) {
    length = std::snprintf(number, sizeof number, " %lu", throwing[i]);
    WriteFile(file, number, static_cast<DWORD>(length), &written, nullptr);
  }
  CloseHandle(file);
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, false);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  RunPlatform platform;
  platform.makeProbes = MakeFixedProbes;
  platform.reboot = NoRestart;

  wchar_t text[16];
  const DWORD n = GetEnvironmentVariableW(L"RYX_FAIL_ALLOCATION", text, 16);
  if (n > 0 && n < 16) failAt = static_cast<LONG>(wcstol(text, nullptr, 10));
  ryxzip::SetExtractionWorkers(1);
  countedThread = GetCurrentThreadId();
  armed = 1;
  const int code = RunEntry(instance, commandLine, platform);
  armed = 0;
  WriteReport();
  WriteRunStart();
  return code;
}
