#include "stub/reboot.h"

#include <cwchar>
#include <memory>

#include "log/runlog.h"
#include "stub/session_log.h"
#include "ui/prompter.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

namespace {

// Puts the previous error mode back on every way out.
struct QuietDriveErrors {
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  ~QuietDriveErrors() { SetErrorMode(previous); }
};

bool CountsAsMediaDrive(wchar_t letter, UINT type) {
  if (type == DRIVE_CDROM) return true;
  // Removable drives beyond B: are memory sticks and card readers; left in,
  // they do not keep the machine from starting.
  return type == DRIVE_REMOVABLE && (letter == L'A' || letter == L'B');
}

bool EnableShutdownPrivilege(HANDLE token) {
  TOKEN_PRIVILEGES privileges = {};
  if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) return false;
  // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold the privilege.
  return GetLastError() == ERROR_SUCCESS;
}

void LogRestartFailure(CCmpLog* log, const wchar_t* what) {
  const DWORD error = GetLastError();
  RUNLOG_REPORT(log, LEVEL_ERROR, L"Unable to restart the system: %s (Windows error %lu).\r\n",
                what, error);
}

}  // namespace

bool RemovableMediaPresent() {
  QuietDriveErrors quiet;
  bool found = false;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const wchar_t root[4] = {letter, L':', L'\\', L'\0'};
    if (!CountsAsMediaDrive(letter, GetDriveTypeW(root))) continue;
    // An empty drive's root cannot be opened.
    if (GetFileAttributesW(root) != INVALID_FILE_ATTRIBUTES) found = true;
  }
  return found;
}

bool WindowsRestart::MediaPresent() { return RemovableMediaPresent(); }

HANDLE WindowsRestart::OpenToken() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return nullptr;
  return token;
}

bool WindowsRestart::RequestShutdown(wchar_t* message, DWORD timeoutSeconds, bool forceAppsClosed,
                                     bool rebootAfter) {
  return InitiateSystemShutdownExW(nullptr, message, timeoutSeconds, forceAppsClosed, rebootAfter,
                                   SHTDN_REASON_MAJOR_APPLICATION |
                                       SHTDN_REASON_MINOR_INSTALLATION |
                                       SHTDN_REASON_FLAG_PLANNED) != FALSE;
}

void RebootSystemWith(const RunOptions& options, Prompter& prompter, RestartPlatform& platform,
                      CCmpLog* log) {
  prompter.WarnOfMedia([&platform] { return platform.MediaPresent(); });

  win::Handle token(platform.OpenToken());
  if (!token) {
    LogRestartFailure(log, L"the process token could not be opened");
    return;
  }
  if (!EnableShutdownPrivilege(token.Get())) {
    LogRestartFailure(log, L"the shutdown privilege could not be enabled");
    return;
  }

  wchar_t message[kRebootMessageChars];
  if (options.rebootMessage[0]) {
    wcsncpy_s(message, kRebootMessageChars, options.rebootMessage, _TRUNCATE);
  } else {
    LoadResourceString(IDS_REBOOT_MESSAGE, message, kRebootMessageChars);
  }
  // A negative "/t" would read as a wait of many years; one past the
  // system's maximum would have the whole request refused.
  DWORD timeout = options.rebootTimeout > 0 ? static_cast<DWORD>(options.rebootTimeout) : 0;
  if (timeout > kMaxRestartTimeout) timeout = kMaxRestartTimeout;
  RUNLOG_REPORT(log, LEVEL_NONE,
                L"Restart requested: time-out %lu seconds, message of %u characters.\r\n", timeout,
                static_cast<unsigned>(wcslen(message)));
  if (!platform.RequestShutdown(message, timeout, true, true)) {
    LogRestartFailure(log, L"the shutdown request failed");
  }
}

void RebootSystemLogged(const RunOptions& options, Prompter& prompter, RestartPlatform& platform) {
  std::unique_ptr<CCmpLog> log = CreateRunLog(options);
  // A log that does not open writes nothing; the restart goes on without it.
  if (log) log->Open();
  RebootSystemWith(options, prompter, platform, log.get());
  if (log) log->Close();
}

void RebootSystem(const RunOptions& options, Prompter& prompter) {
  WindowsRestart system;
  RebootSystemLogged(options, prompter, system);
}
