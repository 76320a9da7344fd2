// The package file a run reads: the very file the process was started from.
#pragma once

#include <windows.h>

#include "win/win.h"

// Opens the file at `path` for reading into `file` only when it is the file
// that backs the image of `module` (the same file, not merely the same
// name): a file renamed into the program's place after it started is
// refused (false, `file` empty). The handle shares reading alone, so while
// it is held the file can be neither written, renamed, replaced nor deleted.
bool OpenRunningPackageFile(HMODULE module, const wchar_t* path, win::Handle* file);
