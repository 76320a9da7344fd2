// Log folders and files on disk. Private to the log.
#pragma once

#include <windows.h>

namespace cmplog {

// Creates every folder of the chain, from the drive (or share) down. Failures
// (the folder exists, no rights) are left to the open that follows.
void CreateFolderChain(const wchar_t* folder);

// Opens or creates the file for reading and appending, shared for reading and
// writing with other processes; never truncates. INVALID_HANDLE_VALUE on failure.
HANDLE OpenLogFile(const wchar_t* path);

}  // namespace cmplog
