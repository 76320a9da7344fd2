/*
 * Serves small reads from a window refilled from the requested offset on, and sends large ones
 * straight to the file. Init must succeed before ReadAt, which needs both the size and the window.
 */
#include "ryxzip/file_reader.h"

#include <cstring>
#include <new>

#include "ryxzip/ryxzip.h"

namespace ryxzip {

bool ReadFileAt(HANDLE file, uint64_t offset, void* out, uint32_t length) {
  LARGE_INTEGER to, landed;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, to, &landed, FILE_BEGIN) || landed.QuadPart != to.QuadPart)
    return false;
  DWORD got = 0;
  // ReadFile also succeeds with fewer bytes at the end of the file, so the count decides.
  return ReadFile(file, out, length, &got, nullptr) && got == length;
}

FileReader::~FileReader() { delete[] window_; }

int FileReader::Init() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size) || size.QuadPart < 0) return ZIP_ERR_SEEK;
  size_ = static_cast<uint64_t>(size.QuadPart);
  window_ = new (std::nothrow) unsigned char[windowSize_];
  return window_ ? ZIP_OK : ZIP_ERR_NO_MEMORY;
}

void FileReader::Limit(uint64_t size) {
  if (size >= size_) return;
  size_ = size;
  windowLength_ = 0;
}

bool FileReader::ReadDirect(uint64_t offset, void* out, uint32_t length) {
  return ReadFileAt(file_, offset, out, length);
}

bool FileReader::ReadAt(uint64_t offset, void* out, uint32_t length) {
  if (!Holds(offset, length)) return false;
  if (length == 0) return true;
  if (length > windowSize_ / 2) return ReadDirect(offset, out, length);
  // The first test keeps the unsigned subtraction from wrapping. With 4096 bytes held from 1000,
  // 100 bytes at 5000 need 4100, so the window is refilled.
  bool inWindow = offset >= windowStart_ && offset - windowStart_ + length <= windowLength_;
  if (!inWindow) {
    uint64_t left = size_ - offset;
    uint32_t fill = left < windowSize_ ? static_cast<uint32_t>(left) : windowSize_;
    // Emptied first: a failed read may leave the buffer partly overwritten.
    windowLength_ = 0;
    if (!ReadDirect(offset, window_, fill)) return false;
    windowStart_ = offset;
    windowLength_ = fill;
  }
  std::memcpy(out, window_ + (offset - windowStart_), length);
  return true;
}

}  // namespace ryxzip
