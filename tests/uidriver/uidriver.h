// A small driver for the stub's windows in tests: starts a program, finds its
// top-level windows by caption, reads control texts and states, clicks
// controls, and reports the exit code. Works across processes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace uidriver {

// A started program; the handles are closed on destruction.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts `exe` with the argument text `args` (already quoted as needed) in
  // `workDir` (current folder when empty).
  // `extraEnv` holds "NAME=value" entries added to (or replacing in) this
  // process's environment; Wine takes the UI language from LANG/LC_ALL.
  bool Start(const std::wstring& exe, const std::wstring& args, const std::wstring& workDir = L"",
             const std::vector<std::wstring>& extraEnv = {});
  // Waits for the end; false on time-out (the process is then left running).
  bool Wait(DWORD timeoutMs, DWORD& exitCode);
  // Ends the process (tests call it when a wait failed).
  void Kill();
  DWORD Id() const { return pid_; }
  HANDLE Handle() const { return process_; }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// First visible top-level window with exactly this caption; of process `pid`
// when it is not 0; of window class `className` when given. Polls until the
// time-out; none when it never appears.
HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs, DWORD pid = 0,
                   const wchar_t* className = nullptr);
// True when no window with this caption (of this process) exists for the time given.
bool NoWindowFor(const std::wstring& caption, DWORD durationMs, DWORD pid = 0);

std::wstring Text(HWND window);
std::wstring ClassName(HWND window);
HWND Control(HWND dialog, int id);

struct ControlState {
  bool exists = false;
  bool visible = false;
  bool enabled = false;
  bool isDefault = false;  // a default push button
  bool focused = false;
};
ControlState State(HWND dialog, int id);

// Texts of all child controls, in their order in the dialog.
std::vector<std::wstring> ChildTexts(HWND dialog);
// The text of a message box (its static control).
std::wstring MessageBoxText(HWND box);

// Clicks a button by id (sends BM_CLICK). True when the control exists.
bool Click(HWND dialog, int id);
// Presses a key (with Shift held when `shift`) as the keyboard would: the
// window is brought to the foreground first and the key goes to its focus.
// False when the window could not be made the foreground window.
bool PressKey(HWND window, WORD virtualKey, bool shift = false);
// Whether each of the first `count` character positions of a rich edit
// control (of any process) is bold, read from its character formats one
// position at a time; empty when they cannot be read. Moves the selection.
std::vector<bool> BoldPositions(HWND richEdit, int count);
// Position of a progress bar control.
int ProgressPosition(HWND dialog, int id);

}  // namespace uidriver
