#include "log/logfile.h"

#include <cstdio>
#include <cwchar>

namespace cmplog {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Length of the root that is not itself created: "C:" or "\\server\share".
size_t RootLength(const wchar_t* folder) {
  if (folder[0] && folder[1] == L':') return 2;
  if (IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    size_t i = 2;
    for (int parts = 0; parts < 2 && folder[i]; ++parts) {
      while (folder[i] && !IsSeparator(folder[i])) ++i;
      if (parts == 0 && folder[i]) ++i;
    }
    return i;
  }
  return 0;
}

}  // namespace

void CreateFolderChain(const wchar_t* folder) {
  size_t root = RootLength(folder);
  wchar_t path[MAX_PATH];
  if (root >= MAX_PATH) return;
  wmemcpy(path, folder, root);
  path[root] = L'\0';
  const wchar_t* p = folder + root;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    const wchar_t* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    if (end == p) break;
    wchar_t next[MAX_PATH];
    int n = _snwprintf(next, MAX_PATH, L"%s\\%.*s", path, static_cast<int>(end - p), p);
    if (n < 0 || n >= MAX_PATH) return;
    wmemcpy(path, next, static_cast<size_t>(n) + 1);
    CreateDirectoryW(path, nullptr);
    p = end;
  }
}

HANDLE OpenLogFile(const wchar_t* path) {
  // Append access without plain write access: every write lands at the end
  // of the file as one piece, so two runs sharing the main log cannot
  // overwrite or split each other's lines.
  return CreateFileW(path, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace cmplog
