/*
 * Writes files, runs programs with their output captured, and makes host symbolic links for tests
 * under Wine. A captured run sends both output streams to one file, which is read back after the
 * process ends. A link goes through two steps: its Windows paths become host paths, then a host
 * tool runs and the link's attributes are polled until they show the wanted state.
 */
#include "e2e/e2e_util.h"

#include <vector>

#include "support/support.h"

namespace e2e {

bool WriteWholeFile(const std::wstring& path, const std::string& data) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty data skips the write, so written stays 0 and still equals the size below.
  BOOL ok =
      data.empty() || WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == data.size();
}

CapturedRun RunCapturing(const std::wstring& exe, const std::wstring& args,
                         const std::wstring& outputFile, DWORD timeoutMs) {
  CapturedRun run;
  // The handle must be inheritable, and CreateProcessW must be told to inherit, or the child could
  // not write to it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return run;
  std::wstring command = L"\"" + exe + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
      // Termination is asynchronous, so a second, bounded wait lets the process end before its
      // exit code is read.
      TerminateProcess(process.hProcess, 0xFFFFFFFF);
      WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  // If the program never started, the output is empty and exitCode keeps its initial 0xFFFFFFFF.
  ReadWholeFile(outputFile, run.output);
  return run;
}

namespace {

// The host's name of a Windows path, from Wine's own export.
std::string UnixName(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = toUnix ? toUnix(path.c_str()) : nullptr;
  std::string out = name ? name : "";
  // Wine allocates the name on the process heap and leaves freeing it to the caller.
  if (name) HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Starts a host program (Wine runs a Unix executable as it is) and waits
// until the link's state is the one wanted.
bool RunHostTool(const std::string& commandLine, const std::wstring& link, bool wantLink) {
  std::wstring command(commandLine.begin(), commandLine.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The tool's exit code is not consulted; the link's state decides, polled for about 10 seconds
  // (200 times 50 ms).
  for (int i = 0; i < 200; ++i) {
    DWORD attributes = GetFileAttributesW(link.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // count as a link.
    bool isLink =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (isLink == wantLink) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

HostLink::HostLink(const std::wstring& link, const std::wstring& target) : link_(link) {
  std::string unixLink = UnixName(link), unixTarget = UnixName(target);
  if (unixLink.empty() || unixTarget.empty()) return;
  made_ = RunHostTool("Z:\\bin\\ln -s \"" + unixTarget + "\" \"" + unixLink + "\"", link_, true);
}

HostLink::~HostLink() {
  std::string unixLink = UnixName(link_);
  // With -f a link that was never made is no error, and the first poll already succeeds.
  if (!unixLink.empty()) RunHostTool("Z:\\bin\\rm -f \"" + unixLink + "\"", link_, false);
}

}  // namespace e2e
