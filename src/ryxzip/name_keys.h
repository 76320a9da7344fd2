// Entry paths as keys that compare as the file system compares names. The
// extraction keys every entry's file and folders by them to find an entry
// that meets an earlier one: the same file, a file where a folder goes, or a
// folder where a file goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ryxzip {

// Names the way the file system compares them: capitals, '\' for '/', and
// trailing dots and blanks of a component dropped.
std::wstring FolderKey(const wchar_t* path, size_t length);

// A 64-bit hash of a key (FNV-1a over its characters).
uint64_t KeyHash(const std::wstring& key);

}  // namespace ryxzip
