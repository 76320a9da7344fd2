// The package file a run reads: the very file the process was started from.
#pragma once

#include <windows.h>

#include "win/win.h"

enum class OwnFile {
  Opened,      // the file behind the running image, held
  Unreadable,  // nothing could be opened at the name (or looked at)
  Replaced,    // the file at the name is another one
};

// Opens the file at `path` for reading into `file` only when it is the file
// that backs the image of `module` (the same file, not merely the same
// name): a file renamed into the program's place after it started is
// refused (`file` stays empty). The handle shares reading alone, so while
// it is held the file can be neither written, renamed, replaced nor deleted.
OwnFile OpenRunningPackageFile(HMODULE module, const wchar_t* path, win::Handle* file);
