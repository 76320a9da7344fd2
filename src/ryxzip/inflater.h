// The fast inflate and CRC-32 of the extraction (libdeflate), behind a small
// interface. A worker of ExtractAll keeps one EntryInflater for its whole run:
// an entry whose data fits its bounded buffers is read and inflated whole
// into them, and the buffers serve the next entry. Larger entries, and any
// entry the whole-buffer inflate does not take cleanly, go through the
// streaming zlib read, which gives every entry its own answer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct libdeflate_decompressor;

namespace ryxzip {

class ZIP_FileEntry;

// CRC-32 as zlib's crc32 computes it (start with 0), several times faster.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

// The most a whole-buffer entry may hold, compressed and inflated alike: a
// worker's buffers never grow past twice this, which bounds the peak memory
// of an extraction by the worker count.
constexpr uint32_t kWholeEntryLimit = 1024 * 1024;

class EntryInflater {
 public:
  EntryInflater() = default;
  ~EntryInflater();
  EntryInflater(const EntryInflater&) = delete;
  EntryInflater& operator=(const EntryInflater&) = delete;

  // A deflated, non-empty, unencrypted entry whose both sizes are within
  // the limit.
  static bool Fits(const ZIP_FileEntry& entry);

  // Reads the entry's data through reader at its own offset, inflates it
  // whole and checks its size and CRC-32. True with the data in Data(); false
  // for anything else (memory, a read, the stream, the size or the CRC), and
  // the entry is then read the streaming way. readLock (may be null) is
  // taken around the read: the workers' readers share one file pointer, which
  // a positioned read moves too.
  bool Inflate(const ZIP_FileEntry& entry, HANDLE reader, SRWLOCK* readLock);
  const unsigned char* Data() const { return output_; }

 private:
  // Grows a buffer to at least size bytes (kept for later entries).
  static bool Reserve(unsigned char** buffer, uint32_t* capacity, uint32_t size);

  libdeflate_decompressor* decompressor_ = nullptr;
  unsigned char* input_ = nullptr;
  uint32_t inputCapacity_ = 0;
  unsigned char* output_ = nullptr;
  uint32_t outputCapacity_ = 0;
};

}  // namespace ryxzip
