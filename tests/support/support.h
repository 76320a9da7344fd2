// What every test folder needs from the file system: removing a scratch tree
// without ever entering a link inside it.
#pragma once

#include <string>

namespace support {

// Deletes the folder and everything in it. A junction or symbolic link
// inside is removed as a link; what it points at is never entered or
// changed. A trailing backslash on the folder is allowed.
void RemoveTree(const std::wstring& folder);

}  // namespace support
