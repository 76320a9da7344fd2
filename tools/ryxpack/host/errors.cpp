/*
 * Translates errno values into Windows error codes, keeps the latest code for each thread, and
 * turns codes into text. SetErrorFromErrno joins the first two steps, and LastError reads back
 * what was stored.
 */
#include "errors.h"

#include <sys/stat.h>

#include <cerrno>

namespace host {
namespace {

thread_local unsigned long lastError = 0;

// Looks at the part before the last slash: "a/b.txt" checks "a", "b.txt" checks the current
// folder, "/b.txt" the root.
bool FolderOfExists(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

unsigned long LastError() { return lastError; }

void SetLastError(unsigned long code) { lastError = code; }

unsigned long ErrorOf(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      // The stat inside FolderOfExists may change errno, which does no harm here because error is
      // a copy.
      return FolderOfExists(path) ? 2 : 3;
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOMEM:
      return 8;
    case ENOSPC:
    case EDQUOT:
      return 112;
    case EEXIST:
      return 80;
    case ENAMETOOLONG:
      return 206;
    case EINVAL:
      return 87;
    case EIO:
      return 1117;
    default:
      return 31;  // general failure
  }
}

// Must come straight after the failed call, before anything else can overwrite errno.
void SetErrorFromErrno(const std::string& path) { SetLastError(ErrorOf(errno, path)); }

// Also knows codes that ErrorOf does not produce, such as 123, which callers set directly.
std::string ErrorText(unsigned long code) {
  const char* text = nullptr;
  switch (code) {
    case 2: text = "File not found."; break;
    case 3: text = "Path not found."; break;
    case 4: text = "Too many open files."; break;
    case 5: text = "Access denied."; break;
    case 6: text = "Invalid handle."; break;
    case 8: text = "Not enough memory."; break;
    case 31: text = "General failure."; break;
    case 32: text = "Sharing violation."; break;
    case 80: text = "File exists."; break;
    case 87: text = "Invalid parameter."; break;
    case 112: text = "Disk full."; break;
    case 123: text = "Invalid name."; break;
    case 206: text = "File name is too long."; break;
    case 1117: text = "I/O device error."; break;
    default: return std::string();
  }
  return std::string(text) + "\r\n";
}

}  // namespace host
