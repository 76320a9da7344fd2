#include "ryxzip/inflater.h"

#include <libdeflate.h>

#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxzip {
namespace {

// Buffers grow in steps of this, so that a run of entries of rising sizes
// does not reallocate for each.
constexpr uint32_t kGrowStep = 64 * 1024;

// General-purpose flag bit 0: the entry's data is encrypted.
constexpr uint32_t kEncrypted = 1;

// Exactly length bytes from offset, whatever the handle's file pointer says.
bool ReadAt(HANDLE file, uint32_t offset, unsigned char* out, uint32_t length) {
  OVERLAPPED at = {};
  at.Offset = offset;
  DWORD got = 0;
  return ReadFile(file, out, length, &got, &at) && got == length;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  return libdeflate_crc32(crc, data, length);
}

EntryInflater::~EntryInflater() {
  if (decompressor_) libdeflate_free_decompressor(decompressor_);
  if (input_) HeapFree(GetProcessHeap(), 0, input_);
  if (output_) HeapFree(GetProcessHeap(), 0, output_);
}

bool EntryInflater::Fits(const ZIP_FileEntry& entry) {
  // Plain deflated data only: an encrypted entry is left to the streaming
  // read and to whatever that read answers for it.
  return entry.method == format::kMethodDeflated && (entry.flags & kEncrypted) == 0 &&
         entry.uncompressedSize > 0 && entry.uncompressedSize <= kWholeEntryLimit &&
         entry.compressedSize <= kWholeEntryLimit;
}

bool EntryInflater::Reserve(unsigned char** buffer, uint32_t* capacity, uint32_t size) {
  if (size <= *capacity) return true;
  uint32_t grown = (size + kGrowStep - 1) / kGrowStep * kGrowStep;
  if (grown > kWholeEntryLimit) grown = kWholeEntryLimit;
  if (grown < size) return false;
  // Nothing in the old buffer is kept: a fresh block, not a copy.
  if (*buffer) HeapFree(GetProcessHeap(), 0, *buffer);
  *buffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, grown));
  *capacity = *buffer ? grown : 0;
  return *buffer != nullptr;
}

bool EntryInflater::Inflate(const ZIP_FileEntry& entry, HANDLE reader, SRWLOCK* readLock) {
  if (!Fits(entry)) return false;
  if (!decompressor_ && !(decompressor_ = libdeflate_alloc_decompressor())) return false;
  if (!Reserve(&input_, &inputCapacity_, entry.compressedSize) ||
      !Reserve(&output_, &outputCapacity_, entry.uncompressedSize))
    return false;
  if (readLock) AcquireSRWLockExclusive(readLock);
  const bool read = ReadAt(reader, entry.dataOffset, input_, entry.compressedSize);
  if (readLock) ReleaseSRWLockExclusive(readLock);
  if (!read) return false;
  // No room past the announced size: a stream that is longer or shorter is
  // not taken here.
  if (libdeflate_deflate_decompress(decompressor_, input_, entry.compressedSize, output_,
                                    entry.uncompressedSize, nullptr) != LIBDEFLATE_SUCCESS)
    return false;
  return Crc32(0, output_, entry.uncompressedSize) == entry.crc32;
}

}  // namespace ryxzip
