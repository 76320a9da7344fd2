// The stub with test answers in place of the machine's: a test-only program
// (ryxstub_probeseam.exe) built from the product's sources with this main.
// Its answers come from the environment the test starts it with; the
// product's own main never reads any of these.
//
//   RYX_FAKE_WMI=0              the WMI service is not running
//   RYX_FAKE_CS_MANUFACTURER    computer-system manufacturer text
//   RYX_FAKE_CS_MODEL           computer-system model text
//   RYX_FAKE_BIOS_MANUFACTURER  BIOS manufacturer text
//   RYX_FAKE_SMBIOS             the raw SMBIOS table as hex digits
//   RYX_FAKE_FREE_BYTES         free bytes on the working folder's volume
//   RYX_FAKE_RESTART_REPORT     file that receives "message|timeout|force|reboot"
//                               of a restart request (none is made)
//   RYX_FAKE_PAUSE_EXTRACTED    NAME: once an install's extraction is done,
//                               sets the test's event "NAME-in" and waits (up
//                               to two minutes) for "NAME-go"
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "stub/entry.h"
#include "stub/reboot.h"
#include "stub/run_platform.h"

namespace {

bool Env(const wchar_t* name, std::wstring& value) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  if (n == 0 || n >= 32768) return false;
  value.assign(buffer, n);
  return true;
}

class FakeProbes : public probes::SystemProbes {
 public:
  bool IsWmiServiceRunning() override {
    std::wstring v;
    return !(Env(L"RYX_FAKE_WMI", v) && v == L"0");
  }
  void ReadManufacturers(probes::ManufacturerTexts& texts) override {
    texts = {};
    std::wstring v;
    if (Env(L"RYX_FAKE_CS_MANUFACTURER", v))
      wcsncpy_s(texts.computerSystem, 256, v.c_str(), _TRUNCATE);
    if (Env(L"RYX_FAKE_CS_MODEL", v))
      wcsncpy_s(texts.computerSystemModel, 256, v.c_str(), _TRUNCATE);
    if (Env(L"RYX_FAKE_BIOS_MANUFACTURER", v)) wcsncpy_s(texts.bios, 256, v.c_str(), _TRUNCATE);
  }
  void ReadSmbiosTable(std::vector<BYTE>& bytes) override {
    bytes.clear();
    std::wstring hex;
    if (!Env(L"RYX_FAKE_SMBIOS", hex)) return;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<BYTE>(wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
  }
};

std::unique_ptr<probes::SystemProbes> MakeFakeProbes() { return std::make_unique<FakeProbes>(); }

bool FakeFreeBytes(uint64_t* bytes) {
  std::wstring v;
  if (Env(L"RYX_FAKE_FREE_BYTES", v)) {
    *bytes = wcstoull(v.c_str(), nullptr, 10);
    return true;
  }
  return RealRunPlatform().freeBytes(bytes);
}

// Records the restart request instead of making it.
class RecordingRestart : public RestartPlatform {
 public:
  bool MediaPresent() override { return false; }
  HANDLE OpenToken() override {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
    return token;
  }
  bool RequestShutdown(wchar_t* message, DWORD timeoutSeconds, bool forceAppsClosed,
                       bool rebootAfter) override {
    std::wstring refused;
    if (Env(L"RYX_FAKE_RESTART_REFUSED", refused)) {
      SetLastError(static_cast<DWORD>(_wtoi(refused.c_str())));
      return false;
    }
    std::wstring path;
    if (!Env(L"RYX_FAKE_RESTART_REPORT", path)) return true;
    std::wstring line = std::wstring(message ? message : L"") + L"|" +
                        std::to_wstring(timeoutSeconds) + L"|" + (forceAppsClosed ? L"1" : L"0") +
                        L"|" + (rebootAfter ? L"1" : L"0");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written,
                nullptr);
      CloseHandle(file);
    }
    return true;
  }
};

void PauseAfterExtraction(const wchar_t*) {
  std::wstring name;
  if (!Env(L"RYX_FAKE_PAUSE_EXTRACTED", name)) return;
  HANDLE in = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L"-in").c_str());
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (name + L"-go").c_str());
  if (in) SetEvent(in);
  if (go) WaitForSingleObject(go, 120000);
  if (in) CloseHandle(in);
  if (go) CloseHandle(go);
}

void RecordRestart(const RunOptions& options, Prompter& prompter) {
  RecordingRestart platform;
  RebootSystemLogged(options, prompter, platform);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  RunPlatform platform;
  platform.makeProbes = MakeFakeProbes;
  platform.freeBytes = FakeFreeBytes;
  platform.reboot = RecordRestart;
  platform.extracted = PauseAfterExtraction;
  return RunEntry(instance, commandLine, platform);
}
