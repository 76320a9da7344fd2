// The sample package's setup utility: copies the files under "payload\" in
// its own folder (the stub's working folder) into the install folder and
// writes what it did into "install-report.txt" there.
//
//   sample_setup.exe [/dir:FOLDER] [other arguments...]
//
// The install folder defaults to "%ProgramFiles%\Ryx Sample". Exit codes:
// 0 installed (the package's return-code map turns it into 1), 1603 a copy
// failed.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::wstring DefaultFolder() {
  wchar_t programs[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"ProgramFiles", programs, MAX_PATH);
  return (n > 0 && n < MAX_PATH ? std::wstring(programs) : std::wstring(L"C:\\Program Files")) +
         L"\\Ryx Sample";
}

// Creates each parent before its child, because CreateDirectoryW makes only the last level. The
// search starts at index 3 to step over a drive root such as "C:\": for "C:\Program Files\Ryx
// Sample" the first hit is index 16, giving "C:\Program Files", and the call after the loop makes
// the full path. Results are ignored since a folder that already exists also reports failure.
void MakeFolders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

// Copies everything below `from` into `to`; every copied file is noted.
bool CopyTree(const std::wstring& from, const std::wstring& to, const std::wstring& relative,
              std::vector<std::wstring>& copied) {
  // Done before the search, so empty source folders are recreated too and the report has a folder
  // to go into.
  MakeFolders(to);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // Path below the payload root, kept only for the report: "docs" and then "a.txt" give
    // "docs\a.txt".
    const std::wstring rel = relative.empty() ? name : relative + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The recursive call stands left of && so that an earlier failure does not skip this
      // subfolder.
      ok = CopyTree(from + L"\\" + name, to + L"\\" + name, rel, copied) && ok;
    } else if (CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE)) {
      // Reached also when the target file already existed, as FALSE lets CopyFileW overwrite it.
      copied.push_back(rel);
    } else {
      ok = false;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return ok;
}

void WriteReport(const std::wstring& path, const std::wstring& text) {
  // This first call only measures. The explicit length keeps a terminating null out of the count
  // and so out of the file.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n,
                      nullptr, nullptr);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // A report that cannot be created leaves the exit code unchanged.
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  std::wstring target = DefaultFolder();
  std::wstring arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; argv && i < count; ++i) {
    // Matches in any letter case, and the last one wins: "/DIR:D:\App" gives "D:\App".
    if (_wcsnicmp(argv[i], L"/dir:", 5) == 0) target = argv[i] + 5;
    arguments += std::wstring(i > 1 ? L" " : L"") + argv[i];
  }
  // The strings share this one block; target and arguments already hold their own copies.
  if (argv) LocalFree(argv);

  wchar_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  std::vector<std::wstring> copied;
  const bool ok = CopyTree(std::wstring(here) + L"\\payload", target, L"", copied);

  std::wstring report = L"Ryx Sample setup\r\n";
  report += L"  started in: " + std::wstring(here) + L"\r\n";
  report += L"  arguments:  " + arguments + L"\r\n";
  report += L"  installed into: " + target + L"\r\n";
  for (const std::wstring& file : copied) report += L"    " + file + L"\r\n";
  report += ok ? L"  result: installed\r\n" : L"  result: a file could not be copied\r\n";
  WriteReport(target + L"\\install-report.txt", report);
  return ok ? 0 : 1603;
}
