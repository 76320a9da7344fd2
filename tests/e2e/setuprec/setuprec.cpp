// A setup utility for tests: records what the stub gave it (command line,
// current folder, environment, the configuration bytes beside it) into a
// report file and exits with a code the test chose.
//
//   RYX_SETUP_REPORT  path of the report file (appended to, UTF-8)
//   RYX_SETUP_EXIT    exit code (decimal; 0 when not set)
//   RYX_SETUP_CONFIG  names of configuration files to read from the current
//                     folder, separated by ';' (their bytes go into the
//                     report as hex)
//   RYX_SETUP_HOLD    milliseconds: writes "held.dat" into the current folder
//                     and leaves a process of its own behind that keeps it
//                     open, not shared, that long after this one ended
//   RYX_SETUP_RELEASE the name of an event the test made: the holder lets go
//                     as soon as it is set (a busy machine cannot then
//                     stretch the run past the hold)
//   RYX_SETUP_REWRITE names of files in the current folder, separated by ';',
//                     rewritten with "rewritten by the setup utility" after
//                     the report
//   RYX_SETUP_DELETE  names of files in the current folder, separated by ';',
//                     deleted after the report
//   RYX_SETUP_RMDIR   a folder (full path) removed after the report, as
//                     another program might remove the stub's caller's folder
//   RYX_SETUP_WAIT    NAME: once the report is written, sets the test's event
//                     "NAME-in" and waits (up to two minutes) for "NAME-go",
//                     so that a test acts while the stub is inside its utility
//
// Report lines: "pid=", "cmdline=", "arg=" (one per argument after the program path,
// as CommandLineToArgvW splits the command line), "cwd=", "env=" (one per
// variable),
// "config[NAME]=" (hex, or "<missing>") for each file, "config=" again for
// the first one alone, "end".
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string ConfigHex(const std::wstring& name) {
  HANDLE file =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string hex;
  unsigned char chunk[4096];
  DWORD got = 0;
  static const char kDigits[] = "0123456789abcdef";
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      hex += kDigits[chunk[i] >> 4];
      hex += kDigits[chunk[i] & 15];
    }
  }
  CloseHandle(file);
  return hex;
}

// Calls act for each non-empty name of a ';'-separated list.
template <typename Act>
void ForEachName(const std::wstring& names, Act act) {
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find(L';', start);
    if (end == std::wstring::npos) end = names.size();
    if (end > start) act(names.substr(start, end - start));
    start = end + 1;
  }
}

// The process left behind: "--hold PATH MILLISECONDS EVENT [RELEASE]".
int HoldFile(const wchar_t* path, DWORD milliseconds, const wchar_t* eventName,
             const wchar_t* releaseName) {
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
  HANDLE release = releaseName ? OpenEventW(SYNCHRONIZE, FALSE, releaseName) : nullptr;
  HANDLE file =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (ready) SetEvent(ready);
  if (file == INVALID_HANDLE_VALUE) return 1;
  if (release) {
    WaitForSingleObject(release, milliseconds);
    CloseHandle(release);
  } else {
    Sleep(milliseconds);
  }
  CloseHandle(file);
  return 0;
}

void LeaveHolderBehind(DWORD milliseconds) {
  wchar_t path[MAX_PATH];
  if (!GetFullPathNameW(L"held.dat", MAX_PATH, path, nullptr)) return;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, "held", 4, &written, nullptr);
  CloseHandle(file);
  const std::wstring eventName = L"ryx_setuprec_hold_" + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --hold \"" + path + L"\" " +
                         std::to_wstring(milliseconds) + L" " + eventName;
  const std::wstring release = Env(L"RYX_SETUP_RELEASE");
  if (!release.empty()) command += L" " + release;
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    // Ends only once the file is held, so the stub meets it in use.
    HANDLE both[2] = {ready, process.hProcess};
    WaitForMultipleObjects(2, both, FALSE, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(ready);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  std::string report = "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
  report += "cmdline=" + Utf8(GetCommandLineW()) + "\n";
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    if ((argc == 5 || argc == 6) && wcscmp(argv[1], L"--hold") == 0) {
      const int code = HoldFile(argv[2], static_cast<DWORD>(wcstoul(argv[3], nullptr, 10)), argv[4],
                                argc == 6 ? argv[5] : nullptr);
      LocalFree(argv);
      return code;
    }
    for (int i = 1; i < argc; ++i) report += "arg=" + Utf8(argv[i]) + "\n";
    LocalFree(argv);
  }
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  report += "cwd=" + Utf8(cwd) + "\n";
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) report += "env=" + Utf8(p) + "\n";
    FreeEnvironmentStringsW(block);
  }
  const std::wstring configs = Env(L"RYX_SETUP_CONFIG");
  for (size_t start = 0; start < configs.size();) {
    size_t end = configs.find(L';', start);
    if (end == std::wstring::npos) end = configs.size();
    const std::wstring name = configs.substr(start, end - start);
    if (!name.empty()) {
      const std::string hex = ConfigHex(name);
      if (start == 0) report += "config=" + hex + "\n";
      report += "config[" + Utf8(name) + "]=" + hex + "\n";
    }
    start = end + 1;
  }
  report += "end\n";

  const std::wstring path = Env(L"RYX_SETUP_REPORT");
  if (!path.empty()) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
      CloseHandle(file);
    }
  }
  ForEachName(Env(L"RYX_SETUP_REWRITE"), [](const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    static const char kText[] = "rewritten by the setup utility";
    DWORD written = 0;
    WriteFile(file, kText, sizeof kText - 1, &written, nullptr);
    CloseHandle(file);
  });
  ForEachName(Env(L"RYX_SETUP_DELETE"),
              [](const std::wstring& name) { DeleteFileW(name.c_str()); });
  const std::wstring removed = Env(L"RYX_SETUP_RMDIR");
  if (!removed.empty()) RemoveDirectoryW(removed.c_str());
  const std::wstring wait = Env(L"RYX_SETUP_WAIT");
  if (!wait.empty()) {
    HANDLE in = OpenEventW(EVENT_MODIFY_STATE, FALSE, (wait + L"-in").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (wait + L"-go").c_str());
    if (in) SetEvent(in);
    if (go) WaitForSingleObject(go, 120000);
    if (in) CloseHandle(in);
    if (go) CloseHandle(go);
  }
  const std::wstring hold = Env(L"RYX_SETUP_HOLD");
  if (!hold.empty()) LeaveHolderBehind(static_cast<DWORD>(wcstoul(hold.c_str(), nullptr, 10)));
  return static_cast<int>(wcstol(Env(L"RYX_SETUP_EXIT").c_str(), nullptr, 10));
}
