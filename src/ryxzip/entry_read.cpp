// Reading one entry's data: stored bytes copied, deflated bytes raw-inflated,
// both CRC-checked. Input goes through one 64 KiB heap buffer per read.
#include "ryxzip/file_reader.h"
#include "ryxzip/inflater.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxzip {
namespace {

// Larger pieces cost more than they save: 64 KiB reads were measured fastest.
constexpr uint32_t kInputSize = 65536;

// Refills the input buffer from the read's own position, set for each read:
// the file pointer is shared with every duplicate of the archive's handle.
bool Refill(ZIP_ReadState* state) {
  uint32_t take = state->compressedLeft < kInputSize ? state->compressedLeft : kInputSize;
  if (state->fileLock) AcquireSRWLockExclusive(state->fileLock);
  const bool read = ReadFileAt(state->file, state->position, state->inputBuffer, take);
  if (state->fileLock) ReleaseSRWLockExclusive(state->fileLock);
  if (!read) return false;
  state->position += take;
  state->compressedLeft -= take;
  state->stream.next_in = state->inputBuffer;
  state->stream.avail_in = take;
  return true;
}

}  // namespace

bool ZIP_FileEntry::IsEncrypted() const {
  return (flags & (format::kFlagEncrypted | format::kFlagStrongEncryption)) != 0;
}

int ZIP_FileEntry::OpenData(ZIP_ReadState* state) const {
  if (!state) return ZIP_ERR_PARAM;
  if (IsEncrypted()) return ZIP_ERR_FORMAT;
  state->crc = 0;
  state->compressedLeft = compressedSize;
  state->uncompressedLeft = uncompressedSize;
  state->file = archiveHandle;
  state->position = dataOffset;
  state->method = method;
  state->fileLock = nullptr;
  state->inputBuffer = nullptr;
  state->stream.avail_in = 0;
  state->stream.total_out = 0;
  if (method != format::kMethodStored) {
    state->stream.zalloc = Z_NULL;
    state->stream.zfree = Z_NULL;
    state->stream.opaque = Z_NULL;
    // Raw deflate: no zlib header, 32 KiB window.
    if (inflateInit2_(&state->stream, -15, "1.1.3", static_cast<int>(sizeof(z_stream))) != Z_OK) {
      return ZIP_ERR_FAIL;
    }
  }
  state->inputBuffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kInputSize));
  if (!state->inputBuffer) {
    if (method != format::kMethodStored) inflateEnd(&state->stream);
    return ZIP_ERR_NO_MEMORY;
  }
  return ZIP_OK;
}

int ZIP_FileEntry::ReadData(void* buffer, uint32_t length, ZIP_ReadState* state,
                            uint32_t* produced) const {
  if (method != format::kMethodStored && method != format::kMethodDeflated) return ZIP_ERR_FORMAT;
  if (!state || !buffer || length == 0) return ZIP_ERR_PARAM;
  uint32_t dummy = 0;
  uint32_t& made = produced ? *produced : dummy;
  made = 0;
  z_stream& stream = state->stream;
  // The room never exceeds what is left, so a read after the last byte
  // produces nothing and succeeds.
  uint32_t room = length < state->uncompressedLeft ? length : state->uncompressedLeft;
  stream.next_out = static_cast<Bytef*>(buffer);
  stream.avail_out = room;
  while (stream.avail_out > 0) {
    if (stream.avail_in == 0 && state->compressedLeft > 0) {
      if (!Refill(state)) return ZIP_ERR_FAIL;
    }
    if (method == format::kMethodStored) {
      if (stream.avail_in == 0) return made == 0 ? ZIP_ERR_NO_DATA : ZIP_OK;
      uint32_t copy = stream.avail_out < stream.avail_in ? stream.avail_out : stream.avail_in;
      CopyMemory(stream.next_out, stream.next_in, copy);
      state->crc = Crc32(state->crc, stream.next_out, copy);
      state->uncompressedLeft -= copy;
      stream.avail_in -= copy;
      stream.avail_out -= copy;
      stream.next_in += copy;
      stream.next_out += copy;
      stream.total_out += copy;
      made += copy;
    } else {
      uLong before = stream.total_out;
      Bytef* out = stream.next_out;
      int status = inflate(&stream, Z_SYNC_FLUSH);
      uint32_t got = static_cast<uint32_t>(stream.total_out - before);
      state->crc = Crc32(state->crc, out, got);
      state->uncompressedLeft -= got;
      made += got;
      if (status == Z_STREAM_END) return made == 0 ? ZIP_ERR_NO_DATA : ZIP_OK;
      if (status != Z_OK) return ZIP_ERR_FAIL;
    }
  }
  return ZIP_OK;
}

int ZIP_FileEntry::CloseData(ZIP_ReadState* state) const {
  if (!state) return ZIP_ERR_PARAM;
  if (state->inputBuffer) HeapFree(GetProcessHeap(), 0, state->inputBuffer);
  state->inputBuffer = nullptr;
  if (state->method != format::kMethodStored) inflateEnd(&state->stream);
  if (state->uncompressedLeft == 0 && state->crc != crc32) return ZIP_ERR_CRC;
  return ZIP_OK;
}

int ZIP_FileEntry::ExtractToMemory(void* buffer, uint32_t length) const {
  ZIP_ReadState state;
  int result = OpenData(&state);
  if (result != ZIP_OK) return result;
  // An empty entry has nothing to read (and a read of zero bytes is refused);
  // its CRC verdict still comes from CloseData.
  uint32_t wanted = length < uncompressedSize ? length : uncompressedSize;
  uint32_t produced = 0;
  if (uncompressedSize != 0) result = ReadData(buffer, length, &state, &produced);
  // A read that stops short of the data the buffer was meant to hold is a
  // failure: the caller must not take a half-filled buffer for the entry.
  if (result == ZIP_OK && produced < wanted) result = ZIP_ERR_NO_DATA;
  int verdict = CloseData(&state);
  return result != ZIP_OK ? result : verdict;
}

}  // namespace ryxzip
