// Windows error codes on a POSIX host: the last error that the Win32
// stand-in and the builder's platform calls keep per thread, as
// GetLastError does, made from errno as Wine makes it for the same failed
// call, and the text Wine's FormatMessage gives for it.
#pragma once

#include <string>

namespace host {

unsigned long LastError();
void SetLastError(unsigned long code);

// The Windows error of a call on path that failed with errno error: ENOENT
// is "file not found" (2) when the path's folder exists, else "path not
// found" (3), as Wine's name lookup tells them apart.
unsigned long ErrorOf(int error, const std::string& path);
// SetLastError(ErrorOf(errno, path)).
void SetErrorFromErrno(const std::string& path);

// Wine's English text of the code ("File not found.\r\n"); empty for a code
// without one here.
std::string ErrorText(unsigned long code);

}  // namespace host
