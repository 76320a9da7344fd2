#include "support/held_file.h"

#include "support/support.h"

namespace support {

HeldFile::HeldFile(const std::wstring& path, const wchar_t* form) {
  static LONG counter = 0;
  const std::wstring base = L"ryx_held_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                            std::to_wstring(InterlockedIncrement(&counter));
  // Made here first, so that neither side can miss the other's signal.
  ready_ = CreateEventW(nullptr, TRUE, FALSE, (base + L"_ready").c_str());
  release_ = CreateEventW(nullptr, TRUE, FALSE, (base + L"_release").c_str());
  if (!ready_ || !release_) return;
  std::wstring command =
      L"\"" + SiblingProgram(L"log_locker.exe") + L"\" \"" + path + L"\" " + form + L" " + base;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  // Ready, or the helper ended because it could not hold the file.
  HANDLE either[2] = {ready_, process_};
  held_ = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
}

HeldFile::~HeldFile() {
  if (release_) SetEvent(release_);
  if (process_) {
    WaitForSingleObject(process_, 60000);
    CloseHandle(process_);
  }
  if (release_) CloseHandle(release_);
  if (ready_) CloseHandle(ready_);
}

}  // namespace support
