// Service manager and registry checks.
#include "probes/probes.h"
#include "win/win.h"

// Last: it retires the unbounded string functions of the headers before it.
#include <strsafe.h>

namespace probes {

bool IsWmiServiceRunning(const wchar_t* machineName) {
  wchar_t serviceName[80];
  StringCchCopyW(serviceName, ARRAYSIZE(serviceName), L"winmgmt");
  const wchar_t* machine = machineName && *machineName ? machineName : nullptr;
  // Full access on purpose: only an elevated caller gets a true answer.
  win::ServiceHandle manager(
      OpenSCManagerW(machine, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  win::ServiceHandle service(OpenServiceW(manager.Get(), serviceName, SERVICE_ALL_ACCESS));
  if (!service) return false;
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof(status), &needed)) {
    return false;
  }
  return status.dwCurrentState == SERVICE_RUNNING;
}

bool IsMiniNT() {
  win::RegKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0,
                       KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.Receive()) == ERROR_SUCCESS;
}

}  // namespace probes
