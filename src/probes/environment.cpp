// Service manager and registry checks.
#include "probes/probes.h"

// Last: it retires the unbounded string functions of the headers before it.
#include <strsafe.h>

namespace probes {
namespace {

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE Get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

}  // namespace

bool IsWmiServiceRunning(const wchar_t* machineName) {
  wchar_t serviceName[80];
  StringCchCopyW(serviceName, ARRAYSIZE(serviceName), L"winmgmt");
  const wchar_t* machine = machineName && *machineName ? machineName : nullptr;
  // Full access on purpose: only an elevated caller gets a true answer.
  ServiceHandle manager(OpenSCManagerW(machine, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS));
  if (!manager.Get()) return false;
  ServiceHandle service(OpenServiceW(manager.Get(), serviceName, SERVICE_ALL_ACCESS));
  if (!service.Get()) return false;
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO,
                            reinterpret_cast<BYTE*>(&status), sizeof(status), &needed)) {
    return false;
  }
  return status.dwCurrentState == SERVICE_RUNNING;
}

bool IsMiniNT() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

}  // namespace probes
