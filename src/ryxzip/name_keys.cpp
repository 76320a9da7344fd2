// Entry paths as keys that compare as the file system compares names.
#include "ryxzip/name_keys.h"

#include <windows.h>

namespace ryxzip {

std::wstring FolderKey(const wchar_t* path, size_t length) {
  std::wstring key(path, length);
  for (wchar_t& c : key) {
    if (c == L'/') c = L'\\';
  }
  std::wstring out;
  out.reserve(key.size());
  size_t start = 0;
  // After a trailing separator start equals the size, and one last pass adds an empty component.
  while (start <= key.size()) {
    size_t end = key.find(L'\\', start);
    if (end == std::wstring::npos) end = key.size();
    // Trimming stops at the component's start, so one of only dots and blanks becomes empty but
    // keeps its separator: "a/../b. " gives "A\\B", with two separators.
    size_t stop = end;
    while (stop > start && (key[stop - 1] == L'.' || key[stop - 1] == L' ')) --stop;
    out.append(key, start, stop - start);
    if (end == key.size()) break;
    out.push_back(L'\\');
    start = end + 1;
  }
  if (!out.empty()) CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

uint64_t KeyHash(const std::wstring& key) {
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : key) {
    // Mixes in a whole 16-bit character per step, not a byte; different keys can share a hash.
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace ryxzip
