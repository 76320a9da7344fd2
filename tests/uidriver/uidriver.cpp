/*
 * Drives the windows of another process from a test: it starts a program, polls the top-level
 * windows until one matches, then reads or operates its controls by ID. WaitForWindow and
 * NoWindowFor share FindNow, a single pass over the desktop whose callback reports back through a
 * Search record. Messages that need an answer are sent with a two-second limit, so a hung program
 * yields an empty or failed result instead of blocking the test. A Process holds the handle from
 * Start for Wait and Kill until it is destroyed.
 */
#include "uidriver/uidriver.h"

#include <richedit.h>

#include <vector>

namespace uidriver {

Process::~Process() {
  if (process_) CloseHandle(process_);
}

namespace {

// This process's environment block with the given entries replaced or added.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& extra) {
  std::vector<std::wstring> entries;
  // The block is a run of null-terminated strings closed by an empty one, so the loop steps over
  // each terminator and stops at the empty string.
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const std::wstring& e : extra) {
    // The name keeps its '=', so "LANG=de" replaces an existing "LANG=..." but leaves
    // "LANGUAGE=..." alone. The comparison ignores case, as Windows does for variable names.
    std::wstring name = e.substr(0, e.find(L'=') + 1);
    std::erase_if(entries, [&](const std::wstring& x) {
      return _wcsnicmp(x.c_str(), name.c_str(), name.size()) == 0;
    });
    entries.push_back(e);
  }
  std::vector<wchar_t> out;
  for (const std::wstring& e : entries) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(L'\0');
  }
  // A second null after the last entry's own marks the end of the block.
  out.push_back(L'\0');
  return out;
}

}  // namespace

bool Process::Start(const std::wstring& exe, const std::wstring& args, const std::wstring& workDir,
                    const std::vector<std::wstring>& extraEnv) {
  std::wstring line = L"\"" + exe + L"\"";
  if (!args.empty()) line += L" " + args;
  // CreateProcessW may write into the command line it is given, so it gets a writable copy with
  // its own terminator.
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  std::vector<wchar_t> env = EnvironmentWith(extraEnv);
  // The program is named twice: as the file to run and, quoted, as the first word of the line, so
  // that `args` begin at the child's argv[1]. With no extra entries the null block lets the child
  // inherit this process's environment.
  if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, extraEnv.empty() ? nullptr : env.data(),
                      workDir.empty() ? nullptr : workDir.c_str(), &si, &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return true;
}

// A time-out leaves exitCode untouched, and the wait can be repeated. Also false when nothing was
// started.
bool Process::Wait(DWORD timeoutMs, DWORD& exitCode) {
  if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process_, &exitCode) != 0;
}

void Process::Kill() {
  if (process_) {
    // TerminateProcess only begins the end, so the wait gives the process up to five seconds to be
    // really gone before the test goes on.
    TerminateProcess(process_, 0xDEAD);
    WaitForSingleObject(process_, 5000);
  }
}

namespace {

// Passed through EnumWindows to FindTop: the first three fields are the question, `found` the
// answer. A pid of 0 or a null className leaves that test out.
struct Search {
  const std::wstring* caption;
  DWORD pid;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK FindTop(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  if (!IsWindowVisible(w)) return TRUE;
  if (s->pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != s->pid) return TRUE;
  }
  if (s->className && ClassName(w) != s->className) return TRUE;
  // The text comes last because reading it sends messages to the window's process and may wait;
  // the tests before it spare most windows that.
  if (Text(w) != *s->caption) return TRUE;
  s->found = w;
  // FALSE ends the enumeration, which keeps the first match.
  return FALSE;
}

HWND FindNow(const std::wstring& caption, DWORD pid, const wchar_t* className) {
  Search s{&caption, pid, className, nullptr};
  EnumWindows(FindTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

BOOL CALLBACK CollectChild(HWND w, LPARAM p) {
  auto* out = reinterpret_cast<std::vector<HWND>*>(p);
  out->push_back(w);
  return TRUE;
}

}  // namespace

HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs, DWORD pid,
                   const wchar_t* className) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    // Searched before the clock is looked at, so a time-out of 0 still makes one pass.
    if (HWND w = FindNow(caption, pid, className)) return w;
    if (GetTickCount64() >= end) return nullptr;
    Sleep(50);
  }
}

// Returns false as soon as such a window turns up; a true result takes the whole duration.
bool NoWindowFor(const std::wstring& caption, DWORD durationMs, DWORD pid) {
  const ULONGLONG end = GetTickCount64() + durationMs;
  while (GetTickCount64() < end) {
    if (FindNow(caption, pid, nullptr)) return false;
    Sleep(50);
  }
  return true;
}

// Uses messages because GetWindowTextW does not fetch the text of a control in another process.
std::wstring Text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
    return L"";
  // One more than the length for the terminator: five characters need a buffer of six, and
  // WM_GETTEXT then reports five copied.
  std::vector<wchar_t> buffer(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  return std::wstring(buffer.data(), copied);
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

ControlState State(HWND dialog, int id) {
  ControlState s;
  HWND c = GetDlgItem(dialog, id);
  if (!c) return s;
  s.exists = true;
  s.visible = IsWindowVisible(c) != 0;
  s.enabled = IsWindowEnabled(c) != 0;
  LONG style = GetWindowLongW(c, GWL_STYLE);
  // The low four bits of the style give the button type. Other classes use the same bits for other
  // things, hence the class test.
  s.isDefault = ClassName(c) == L"Button" && (style & 0x0F) == BS_DEFPUSHBUTTON;
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  // Focus belongs to a thread's input state, so the dialog's own thread is asked; GetFocus would
  // see only the caller's.
  DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  if (GetGUIThreadInfo(thread, &info)) s.focused = info.hwndFocus == c;
  return s;
}

// The enumeration also visits hidden controls and children of children. A control that does not
// answer keeps its place with an empty text.
std::vector<std::wstring> ChildTexts(HWND dialog) {
  std::vector<HWND> children;
  EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
  std::vector<std::wstring> texts;
  for (HWND c : children) texts.push_back(Text(c));
  return texts;
}

std::wstring MessageBoxText(HWND box) { return Text(GetDlgItem(box, 0xFFFF)); }

// Gives the dialog the notification a button would send, without going through the button, so its
// enabled state is not consulted. True says only that the control was found.
bool Click(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return false;
  // Posted, so that a click that ends the dialog does not block the caller.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
  return true;
}

bool PressKey(HWND window, WORD virtualKey, bool shift) {
  SetForegroundWindow(window);
  // Windows may delay or refuse the change of foreground, so this waits up to 100 times 20 ms, two
  // seconds. Without the check after it, the keys would go to some other window.
  for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i) Sleep(20);
  if (GetForegroundWindow() != window) return false;
  INPUT keys[4] = {};
  UINT n = 0;
  auto add = [&](WORD key, DWORD flags) {
    keys[n].type = INPUT_KEYBOARD;
    keys[n].ki.wVk = key;
    keys[n].ki.dwFlags = flags;
    ++n;
  };
  // Shift goes down first and up last, so it encloses the key: four events with Shift, two
  // without.
  if (shift) add(VK_SHIFT, 0);
  add(virtualKey, 0);
  add(virtualKey, KEYEVENTF_KEYUP);
  if (shift) add(VK_SHIFT, KEYEVENTF_KEYUP);
  return SendInput(n, keys, sizeof(INPUT)) == n;
}

std::vector<bool> BoldPositions(HWND richEdit, int count) {
  std::vector<bool> bold;
  DWORD pid = 0;
  GetWindowThreadProcessId(richEdit, &pid);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return bold;
  // The format record has to live in the control's process.
  void* remote = VirtualAllocEx(process, nullptr, sizeof(CHARFORMATW), MEM_COMMIT, PAGE_READWRITE);
  for (int p = 0; remote && p < count; ++p) {
    CHARFORMATW format = {};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_BOLD;
    DWORD_PTR unused = 0;
    // Selects the one character from p to p + 1, then has the control fill the remote record. The
    // system does not carry this message's structure across processes, so it is copied over and
    // back by hand.
    if (!SendMessageTimeoutW(richEdit, EM_SETSEL, p, p + 1, SMTO_ABORTIFHUNG, 2000, &unused) ||
        !WriteProcessMemory(process, remote, &format, sizeof(format), nullptr) ||
        !SendMessageTimeoutW(richEdit, EM_GETCHARFORMAT, SCF_SELECTION,
                             reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 2000, &unused) ||
        !ReadProcessMemory(process, remote, &format, sizeof(format), nullptr)) {
      // A partial answer is dropped, so the result holds either `count` values or none.
      bold.clear();
      break;
    }
    bold.push_back((format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD));
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return bold;
}

// -1 when the control is missing or does not answer, which keeps failure apart from position 0.
int ProgressPosition(HWND dialog, int id) {
  DWORD_PTR pos = 0;
  HWND c = GetDlgItem(dialog, id);
  if (!c || !SendMessageTimeoutW(c, 0x0408 /* PBM_GETPOS */, 0, 0, SMTO_ABORTIFHUNG, 2000, &pos))
    return -1;
  return static_cast<int>(pos);
}

}  // namespace uidriver
