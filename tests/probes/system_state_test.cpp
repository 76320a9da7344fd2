// Probes that read machine state: the WMI service and the MiniNT key. The
// tests change that state (in the build's private prefix) and put it back.
#include <windows.h>

#include <gtest/gtest.h>

#include "probes/probes.h"

namespace {

constexpr wchar_t kMiniNTKey[] = L"SYSTEM\\CurrentControlSet\\Control\\MiniNT";

class Handle {
 public:
  explicit Handle(SC_HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_) CloseServiceHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_;
};

DWORD ServiceState(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof(status), &needed)) {
    return 0;
  }
  return status.dwCurrentState;
}

bool WaitForState(SC_HANDLE service, DWORD wanted) {
  for (int i = 0; i < 300; ++i) {
    if (ServiceState(service) == wanted) return true;
    Sleep(100);
  }
  return false;
}

// Starts the service again on the way out, whatever the test did.
class RestartOnExit {
 public:
  explicit RestartOnExit(SC_HANDLE service) : service_(service) {}
  ~RestartOnExit() {
    if (ServiceState(service_) != SERVICE_RUNNING) {
      StartServiceW(service_, 0, nullptr);
      WaitForState(service_, SERVICE_RUNNING);
    }
  }

 private:
  SC_HANDLE service_;
};

TEST(IsWmiServiceRunning, FollowsTheServiceState) {
  Handle manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS));
  ASSERT_NE(manager.get(), nullptr);
  Handle service(OpenServiceW(manager.get(), L"winmgmt", SERVICE_ALL_ACCESS));
  ASSERT_NE(service.get(), nullptr);
  RestartOnExit restart(service.get());
  ASSERT_EQ(ServiceState(service.get()), DWORD{SERVICE_RUNNING}) << "the harness starts winmgmt";

  EXPECT_TRUE(probes::IsWmiServiceRunning(L""));
  EXPECT_TRUE(probes::IsWmiServiceRunning(nullptr));

  SERVICE_STATUS status = {};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service.get(), SERVICE_STOPPED));
  EXPECT_FALSE(probes::IsWmiServiceRunning(L""));

  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(WaitForState(service.get(), SERVICE_RUNNING));
  EXPECT_TRUE(probes::IsWmiServiceRunning(L""));
}

// Deletes the key on the way out, whatever the test did.
class DeleteKeyOnExit {
 public:
  ~DeleteKeyOnExit() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kMiniNTKey, KEY_WOW64_32KEY, 0); }
};

TEST(IsMiniNT, FollowsTheKey) {
  ASSERT_FALSE(probes::IsMiniNT()) << "the prefix has no MiniNT key";
  DeleteKeyOnExit cleanup;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMiniNTKey, 0, nullptr, 0,
                            KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Only the key's existence counts: it has no values.
  EXPECT_TRUE(probes::IsMiniNT());
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kMiniNTKey, KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
  EXPECT_FALSE(probes::IsMiniNT());
}

}  // namespace
