// The bare write loop: creates the files of a manifest ("size<TAB>relative
// path" per line) under a folder, one after the other on one thread, writing
// fixed bytes in 64 KiB pieces. No reading, no inflating, no times or
// attributes: the least a single-threaded extraction under the same system
// has to do. Usage: write_floor.exe MANIFEST FOLDER
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  FILE* manifest = _wfopen(argv[1], L"rb");
  if (!manifest) return 2;
  static unsigned char piece[65536];
  std::memset(piece, 'x', sizeof(piece));
  const std::wstring root = argv[2];
  CreateDirectoryW(root.c_str(), nullptr);
  std::set<std::wstring> folders;
  char line[1024];
  while (std::fgets(line, sizeof(line), manifest)) {
    char* tab = std::strchr(line, '\t');
    if (!tab) continue;
    unsigned long long size = std::strtoull(line, nullptr, 10);
    std::string name(tab + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    std::wstring path = root + L"\\" + std::wstring(name.begin(), name.end());
    for (size_t at = root.size() + 1; (at = path.find(L'\\', at)) != std::wstring::npos; ++at) {
      std::wstring folder = path.substr(0, at);
      if (folders.insert(folder).second) CreateDirectoryW(folder.c_str(), nullptr);
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    while (size > 0) {
      DWORD take =
          size < sizeof(piece) ? static_cast<DWORD>(size) : static_cast<DWORD>(sizeof(piece));
      DWORD written = 0;
      if (!WriteFile(file, piece, take, &written, nullptr) || written != take) return 1;
      size -= take;
    }
    CloseHandle(file);
  }
  std::fclose(manifest);
  return 0;
}
