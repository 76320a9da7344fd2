// The example package's setup utility. The stub starts it in the working
// folder, where the whole package lies extracted, with the definition's
// command parameters and then its own arguments (after the argument map):
//
//   setup.exe /dir:C:\RyxHello /quiet
//
// It writes hello.txt into the folder of /dir: with the greeting from
// hello.ini (the configuration file the stub put beside it, decrypted), the
// arguments it got, and copies payload\readme.txt there. Exit codes, which
// ryx_data.xml translates for the stub: 0 done, 1603 something failed.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

bool WriteText(const std::wstring& path, const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n,
                      nullptr, nullptr);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  return CloseHandle(file) && ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  std::wstring target, arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; argv && i < count; ++i) {
    if (_wcsnicmp(argv[i], L"/dir:", 5) == 0) target = argv[i] + 5;
    arguments += std::wstring(i > 1 ? L" " : L"") + argv[i];
  }
  if (argv) LocalFree(argv);
  if (target.empty()) return 1603;

  wchar_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  wchar_t greeting[200] = {};
  GetPrivateProfileStringW(L"hello", L"greeting", L"(no hello.ini)", greeting, 200,
                           (std::wstring(here) + L"\\hello.ini").c_str());

  CreateDirectoryW(target.c_str(), nullptr);
  const std::wstring text =
      std::wstring(L"Hello from ") + greeting + L"\r\narguments: " + arguments + L"\r\n";
  const bool ok = WriteText(target + L"\\hello.txt", text) &&
                  CopyFileW((std::wstring(here) + L"\\payload\\readme.txt").c_str(),
                            (target + L"\\readme.txt").c_str(), FALSE);
  return ok ? 0 : 1603;
}
