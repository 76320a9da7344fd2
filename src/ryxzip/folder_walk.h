// Making the folders of an extraction: the destination (CreateDirectoryPath,
// ryxzip.h) and the folders of entries below it, which are never gone
// through when one of them is a link.
#pragma once

#include <cstddef>

namespace ryxzip {

// CreateDirectoryPath for the folders of an entry: the path's first
// rootLength characters are the caller's folder; every folder after them
// that is already there must be a plain folder, not a link, or nothing is
// created behind it and the result is false.
bool CreateEntryFolderPath(const wchar_t* path, size_t rootLength);

// True when a folder of the path after its first rootLength characters is a
// link (a reparse point); the last component is not looked at.
bool HasLinkedFolderBelow(const wchar_t* path, size_t rootLength);

}  // namespace ryxzip
