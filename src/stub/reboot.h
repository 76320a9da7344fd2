// Restarting the system after an install that asked for it.
#pragma once

#include <windows.h>

#include "log/cmplog.h"
#include "stub/options.h"

class Prompter;

// True when a floppy drive (a removable drive A: or B:) or an optical drive
// holds a medium. No system dialog appears for empty drives.
bool RemovableMediaPresent();

// The system side of a restart. `WindowsRestart` is the real one; tests put
// a stand-in in place of a step that would otherwise restart the machine.
class RestartPlatform {
 public:
  virtual ~RestartPlatform() = default;
  virtual bool MediaPresent() = 0;
  // The process's own token, opened for adjusting privileges and querying;
  // null when it cannot be opened. The caller closes it.
  virtual HANDLE OpenToken() = 0;
  // Asks Windows to shut the local system down; the outcome is only passed back.
  virtual bool RequestShutdown(wchar_t* message, DWORD timeoutSeconds, bool forceAppsClosed,
                               bool rebootAfter) = 0;
};

class WindowsRestart : public RestartPlatform {
 public:
  bool MediaPresent() override;
  HANDLE OpenToken() override;
  bool RequestShutdown(wchar_t* message, DWORD timeoutSeconds, bool forceAppsClosed,
                       bool rebootAfter) override;
};

// Windows refuses a restart whose time-out is longer than ten years.
inline constexpr DWORD kMaxRestartTimeout = 315360000;

// Warns about media in the drives through the prompter (message 713,
// caption 712; a silent prompter does not look),
// enables the shutdown privilege and asks for a restart with the
// "/reboot_message" text (string 708 when there is none) and the "/t"
// time-out (held at the system's maximum), applications closed without
// asking. Does not wait for the shutdown. The request, and the Windows error
// of a step that fails, go to both logs when a log is given.
void RebootSystemWith(const RunOptions& options, Prompter& prompter, RestartPlatform& platform,
                      CCmpLog* log = nullptr);

// `RebootSystemWith`, with the install run's logs opened again for its
// lines (after the session's footer).
void RebootSystemLogged(const RunOptions& options, Prompter& prompter, RestartPlatform& platform);

// `RebootSystemLogged` on the real system.
void RebootSystem(const RunOptions& options, Prompter& prompter);
