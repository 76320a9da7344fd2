// The builder's system calls on a POSIX host. Names on disk are UTF-8;
// wide text is the host's wchar_t; code pages go through iconv.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/codepage.h"
#include "host/errors.h"
#include "ryxpack/diagnostics.h"
#include "ryxpack/platform.h"

namespace ryxpack::platform {
namespace {

constexpr unsigned kUtf8 = 65001;

unsigned Resolve(unsigned codePage) { return codePage ? codePage : DefaultCodePage(); }

bool HostPath(const std::wstring& path, std::string* out) {
  if (host::Encode(path.data(), path.size(), kUtf8, out)) return true;
  host::SetLastError(123);  // no such name: invalid name
  return false;
}

// False, with the Windows error of errno for the call on path.
bool Failed(const std::string& path) {
  host::SetErrorFromErrno(path);
  return false;
}

// Windows attributes have no counterpart in a mode: what a package author
// can mean by a file's mode is kept, nothing else.
uint32_t AttributesOf(const struct stat& info) {
  constexpr uint32_t kReadOnly = 0x01, kDirectory = 0x10, kArchive = 0x20;
  uint32_t attributes = S_ISDIR(info.st_mode) ? kDirectory : kArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  return attributes;
}

// The local time of the last write, with the offset of its own date.
bool StampOf(time_t written, uint16_t* dosDate, uint16_t* dosTime) {
  struct tm local;
  if (!localtime_r(&written, &local)) return false;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return false;
  *dosDate = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  *dosTime = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return true;
}

bool Describe(const std::string& path, const std::wstring& name, FoundFile* found) {
  struct stat info;
  // Links are followed, as Windows' folder listing reports what a link names.
  if (stat(path.c_str(), &info) != 0) return Failed(path);
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
    host::SetLastError(5);  // a device, pipe or socket: access denied
    return false;
  }
  found->name = name;
  found->folder = S_ISDIR(info.st_mode);
  found->size = found->folder ? 0 : static_cast<uint64_t>(info.st_size);
  found->attributes = AttributesOf(info);
  found->written = static_cast<int64_t>(info.st_mtime);
  found->stamped = StampOf(info.st_mtime, &found->dosDate, &found->dosTime);
  return true;
}

}  // namespace

const wchar_t kPathSeparator = L'/';

unsigned DefaultCodePage() { return host::kAnsiCodePage; }

bool KnowsCodePage(unsigned codePage) { return host::KnowsCodePage(codePage); }

bool ToCodePage(const std::wstring& text, unsigned codePage, std::string* out) {
  return host::Encode(text.data(), text.size(), Resolve(codePage), out);
}

bool FromCodePage(const std::string& text, unsigned codePage, std::wstring* out) {
  return host::Decode(text.data(), text.size(), Resolve(codePage), true, out);
}

bool ToConsole(const wchar_t* text, size_t length, std::string* out) {
  return host::Encode(text, length, kUtf8, out);
}

std::string ConsoleName(const std::string& name, unsigned codePage) {
  std::wstring wide;
  if (!FromCodePage(name, codePage, &wide)) return name;
  return ExactAnsi(wide);
}

unsigned long LastError() { return host::LastError(); }

void SetError(unsigned long code) { host::SetLastError(code); }

std::string ErrorMessage(unsigned long code) { return host::ErrorText(code); }

bool Environment(const wchar_t* name, std::wstring* value) {
  std::string key;
  if (!host::Encode(name, std::wcslen(name), kUtf8, &key)) return false;
  const char* text = std::getenv(key.c_str());
  if (!text) return false;
  // Bytes that are no UTF-8 become U+FFFD: such a value is no number either.
  host::Decode(text, std::strlen(text), kUtf8, false, value);
  return true;
}

bool ErrorIsConsole() { return isatty(STDERR_FILENO) == 1; }

uint64_t Milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

InputFile::~InputFile() {
  if (file_ != -1) close(static_cast<int>(file_));
}

bool InputFile::Open(const std::wstring& path) {
  std::string name;
  if (!HostPath(path, &name)) return false;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed(name);
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    host::SetLastError(5);  // Windows opens no folder as a file: access denied
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  file_ = fd;
  return true;
}

bool InputFile::Size(uint64_t* size) const {
  struct stat info;
  if (fstat(static_cast<int>(file_), &info) != 0) return Failed(std::string());
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool InputFile::Read(void* buffer, size_t length, size_t* got) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(file_), buffer, length);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) return Failed(std::string());
  }
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::wstring& path) {
  std::string name;
  if (!HostPath(path, &name)) return false;
  file_ = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return file_ != -1 || Failed(name);
}

bool OutputFile::Write(const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(static_cast<int>(file_), bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(std::string());
    if (n == 0) {
      host::SetLastError(112);  // nothing written: disk full
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Seek(uint64_t offset) {
  return lseek(static_cast<int>(file_), static_cast<off_t>(offset), SEEK_SET) >= 0 ||
         Failed(std::string());
}

bool OutputFile::Close() {
  if (file_ == -1) return true;
  const bool ok = close(static_cast<int>(file_)) == 0 || Failed(std::string());
  file_ = -1;
  return ok;
}

bool RemoveFile(const std::wstring& path) {
  std::string name;
  return HostPath(path, &name) && (unlink(name.c_str()) == 0 || Failed(name));
}

bool Inspect(const std::wstring& path, FoundFile* found) {
  std::string name;
  if (!HostPath(path, &name)) return false;
  const size_t slash = path.find_last_of(L'/');
  return Describe(name, slash == std::wstring::npos ? path : path.substr(slash + 1), found);
}

bool ListFolder(const std::wstring& folder, std::vector<FoundFile>* found) {
  std::string base;
  if (!HostPath(folder, &base)) return false;
  DIR* dir = opendir(base.c_str());
  // Windows lists "folder\*": a folder that is not there is a path not found.
  if (!dir) return Failed(base + "/*");
  bool ok = true;
  while (struct dirent* entry = readdir(dir)) {
    const char* leaf = entry->d_name;
    if (std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0) continue;
    FoundFile file;
    std::wstring name;
    // A name that is not UTF-8 has no wide form to store.
    if (!host::Decode(leaf, std::strlen(leaf), kUtf8, true, &name)) {
      host::SetLastError(123);  // invalid name
      ok = false;
      break;
    }
    if (!Describe(base + "/" + leaf, name, &file)) {
      ok = false;
      break;
    }
    found->push_back(std::move(file));
  }
  closedir(dir);
  return ok;
}

}  // namespace ryxpack::platform
