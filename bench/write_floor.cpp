// The write floor: creates the files of a manifest ("size<TAB>relative path"
// per line) under a folder the way the stub's extraction must, and does
// nothing else: each folder made once, each file created new (CREATE_NEW,
// with the stub's access and flags), fixed bytes written in 64 KiB pieces,
// times and attributes set through the open handle, the handle closed. No
// reading, no inflating, no checks.
//
//   write_floor.exe MANIFEST FOLDER [THREADS]
//       THREADS: 1 writes on the calling thread; 0 or none: the stub's own
//       worker count (ExtractionWorkers), taken from the library itself
//   write_floor.exe --workers      prints the stub's worker count
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ryxzip/extract_pool.h"

namespace {

struct File {
  unsigned long long size;
  std::wstring path;
};

unsigned char g_piece[65536];
std::vector<File> g_files;
std::atomic<size_t> g_next{0};
std::atomic<bool> g_failed{false};

bool WriteOne(const File& file) {
  HANDLE handle = CreateFileW(
      file.path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (unsigned long long left = file.size; ok && left > 0;) {
    DWORD take = left < sizeof(g_piece) ? static_cast<DWORD>(left) : DWORD{sizeof(g_piece)};
    DWORD written = 0;
    ok = WriteFile(handle, g_piece, take, &written, nullptr) && written == take;
    left -= take;
  }
  // A fixed stamp, set as the stub sets an entry's: one call on the handle.
  FILE_BASIC_INFO info = {};
  info.CreationTime.QuadPart = 133000000000000000LL;
  info.LastWriteTime = info.CreationTime;
  info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof(info));
  CloseHandle(handle);
  return ok;
}

DWORD WINAPI Worker(void*) {
  for (size_t i; (i = g_next.fetch_add(1)) < g_files.size();) {
    if (!WriteOne(g_files[i])) g_failed = true;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"--workers") == 0) {
    std::printf("%u\n", ryxzip::ExtractionWorkers());
    return 0;
  }
  if (argc != 3 && argc != 4) return 2;
  uint32_t threads = argc == 4 ? static_cast<uint32_t>(std::wcstoul(argv[3], nullptr, 10)) : 0;
  if (threads == 0) threads = ryxzip::ExtractionWorkers();
  FILE* manifest = _wfopen(argv[1], L"rb");
  if (!manifest) return 2;
  std::memset(g_piece, 'x', sizeof(g_piece));
  const std::wstring root = argv[2];
  CreateDirectoryW(root.c_str(), nullptr);
  // Folders first, each once, in manifest order (as the stub makes them, on
  // the way to the first file in each).
  std::set<std::wstring> folders;
  char line[1024];
  while (std::fgets(line, sizeof(line), manifest)) {
    char* tab = std::strchr(line, '\t');
    if (!tab) continue;
    std::string name(tab + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    File file{std::strtoull(line, nullptr, 10),
              root + L"\\" + std::wstring(name.begin(), name.end())};
    for (size_t at = root.size() + 1; (at = file.path.find(L'\\', at)) != std::wstring::npos;
         ++at) {
      std::wstring folder = file.path.substr(0, at);
      if (folders.insert(folder).second && !CreateDirectoryW(folder.c_str(), nullptr)) return 1;
    }
    g_files.push_back(std::move(file));
  }
  std::fclose(manifest);
  // As ExtractAll: no more threads than files, and none below two.
  if (threads > g_files.size()) threads = static_cast<uint32_t>(g_files.size());
  if (threads < 2) {
    Worker(nullptr);
  } else {
    std::vector<HANDLE> running;
    for (uint32_t i = 0; i < threads; ++i) {
      HANDLE thread = CreateThread(nullptr, 256 * 1024, Worker, nullptr,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
      if (!thread) return 1;
      running.push_back(thread);
    }
    for (HANDLE thread : running) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  return g_failed ? 1 : 0;
}
