// Positional reads from the archive file for the directory scan. Headers of a
// large directory are small and close together, so they are served from a
// cached window instead of a seek and a read for every field. The central
// directory and the local headers are far apart: each gets its own reader.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ryxzip {

// Exactly length bytes from offset, the position set for this read: readers
// that share one file object (duplicates of the archive's handle) share its
// file pointer, so none relies on where another left it. Threads that read
// one file object at the same time take turns through a lock around each
// call (ZIP_ReadState::fileLock). Under Wine a seek and a plain read cost a
// quarter of a read given its offset in an OVERLAPPED.
bool ReadFileAt(HANDLE file, uint64_t offset, void* out, uint32_t length);

class FileReader {
 public:
  FileReader(HANDLE file, uint32_t windowSize) : file_(file), windowSize_(windowSize) {}
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Learns the file size and takes the window; ZIP_ERR_SEEK or ZIP_ERR_NO_MEMORY.
  int Init();
  uint64_t Size() const { return size_; }
  // From now on the file ends at size (when that is shorter): nothing at or
  // past it is read, and Holds answers for the shorter file.
  void Limit(uint64_t size);
  // True when [offset, offset + length) lies inside the file.
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // Exactly length bytes from offset; false when the range is outside the
  // file or the system read fails.
  bool ReadAt(uint64_t offset, void* out, uint32_t length);

 private:
  bool ReadDirect(uint64_t offset, void* out, uint32_t length);

  HANDLE file_;
  uint32_t windowSize_;
  uint64_t size_ = 0;
  unsigned char* window_ = nullptr;
  uint64_t windowStart_ = 0;
  uint32_t windowLength_ = 0;
};

}  // namespace ryxzip
