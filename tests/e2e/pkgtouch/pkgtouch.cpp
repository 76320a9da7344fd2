// A setup utility for tests: while the stub that started it runs, it tries
// what another process could do to the stub's package file, and records
// each answer into a report file. Exits with 1.
//
//   RYX_TOUCH_PACKAGE  the package file
//   RYX_TOUCH_OTHER    a file to put in its place
//   RYX_SETUP_REPORT   path of the report file (written, UTF-8)
//
// Report lines: "rename=", "replace=", "delete=", "write=", each "done" or
// the Windows error code, then "end".
#include <windows.h>

#include <string>

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string Answer(bool done) { return done ? "done" : std::to_string(GetLastError()); }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const std::wstring package = Env(L"RYX_TOUCH_PACKAGE");
  const std::wstring other = Env(L"RYX_TOUCH_OTHER");
  std::string report;
  const std::wstring aside = package + L".aside";
  const bool renamed = MoveFileExW(package.c_str(), aside.c_str(), 0) != 0;
  report += "rename=" + Answer(renamed) + "\n";
  if (renamed) MoveFileExW(aside.c_str(), package.c_str(), 0);
  report += "replace=" +
            Answer(MoveFileExW(other.c_str(), package.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) +
            "\n";
  report += "delete=" + Answer(DeleteFileW(package.c_str()) != 0) + "\n";
  HANDLE file = CreateFileW(package.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  report += "write=" + Answer(file != INVALID_HANDLE_VALUE) + "\n";
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  report += "end\n";

  const std::wstring path = Env(L"RYX_SETUP_REPORT");
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(out, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(out);
  }
  return 1;
}
