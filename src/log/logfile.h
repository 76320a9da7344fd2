// Log folders and files on disk. Private to the log.
#pragma once

#include <windows.h>

namespace cmplog {

// Makes the folder chain (missing levels protected: Administrators and
// SYSTEM full control, Users read) and opens or creates the file in it for
// reading and appending, shared for reading and writing with other
// processes; never truncates. A chain through a link or through a folder
// another account planted, and a log file that is a link or has a second
// name, are refused like a folder that cannot be made:
// INVALID_HANDLE_VALUE.
HANDLE OpenLogFile(const wchar_t* folder, const wchar_t* path);

}  // namespace cmplog
