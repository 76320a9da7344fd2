// Reading the directory: the end record found from the end of the file (or
// from the certificate table of a signed image), then every central header
// cross-checked with its local header, and no two records sharing a byte.
// Every size, offset and length taken from the file is checked against the
// file before it is used, so a damaged archive ends with a code, never with a
// wild read or an allocation for a size the file cannot hold.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ryxzip/cert_table.h"
#include "ryxzip/file_reader.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxzip {
namespace {

using namespace format;

// The highest start of the end-record signature below limit that lies within
// the last 65,535 bytes of the file. Chunks of 1,024 bytes are read
// backwards, each 3 bytes longer so that a signature straddling two chunks is
// still seen.
bool FindEndSignature(FileReader& reader, uint64_t limit, uint64_t* position) {
  constexpr uint32_t kStep = 1024;
  unsigned char chunk[kStep + 3];
  uint64_t size = reader.Size();
  if (size <= 4) return false;
  uint64_t lowest = size < kEndSearchWindow ? 0 : size - kEndSearchWindow;
  uint64_t top = limit < size - 3 ? limit : size - 3;  // starts below top hold 4 bytes
  while (top > lowest) {
    uint64_t from = top - lowest > kStep ? top - kStep : lowest;
    uint32_t starts = static_cast<uint32_t>(top - from);
    if (!reader.ReadAt(from, chunk, starts + 3)) return false;
    for (uint32_t i = starts; i-- > 0;) {
      if (Get32(chunk + i) == kEndSignature) {
        *position = from + i;
        return true;
      }
    }
    top = from;
  }
  return false;
}

// The size an entry claims must be one its data can give: deflate expands at
// most about 1032:1, stored data is its own size. Other methods are refused
// when their data is read, so what they claim is never read into memory.
bool IsBackedSize(uint32_t method, uint32_t compressed, uint32_t uncompressed) {
  if (method == kMethodStored) return compressed == uncompressed;
  if (method == kMethodDeflated)
    return uncompressed <= uint64_t(compressed) * kMaxDeflateRatio + kRatioSlack;
  return true;
}

// A NUL-terminated copy of length bytes at offset; null when the read fails
// or memory runs out (told apart by *result).
char* ReadString(FileReader& reader, uint64_t offset, uint32_t length, int* result) {
  char* text = new (std::nothrow) char[length + 1];
  if (!text) {
    *result = ZIP_ERR_NO_MEMORY;
    return nullptr;
  }
  if (!reader.ReadAt(offset, text, length)) {
    delete[] text;
    *result = ZIP_ERR_FORMAT;
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

// Reads the local header at the entry's offset and checks it against the
// central header it was named by.
int ReadLocalHeader(FileReader& reader, const unsigned char* central, const char* centralName,
                    uint32_t centralNameLength, ZIP_FileEntry* entry) {
  unsigned char local[kLocalSize];
  uint64_t offset = entry->localHeaderOffset;
  if (!reader.ReadAt(offset, local, kLocalSize)) return ZIP_ERR_FORMAT;
  if (Get32(local) != kLocalSignature) return ZIP_ERR_FORMAT;
  entry->versionNeeded = Get16(local + kLocalVersionNeeded);
  entry->flags = Get16(local + kLocalFlags);
  entry->method = Get16(local + kLocalMethod);
  entry->dosTime = Get16(local + kLocalTime);
  entry->dosDate = Get16(local + kLocalDate);
  entry->crc32 = Get32(local + kLocalCrc);
  entry->compressedSize = Get32(local + kLocalCompressed);
  entry->uncompressedSize = Get32(local + kLocalUncompressed);
  uint32_t nameLength = Get16(local + kLocalNameLength);
  uint32_t extraLength = Get16(local + kLocalExtraLength);

  bool same = entry->versionNeeded == Get16(central + kCentralVersionNeeded) &&
              entry->flags == Get16(central + kCentralFlags) &&
              entry->method == Get16(central + kCentralMethod) &&
              entry->dosTime == Get16(central + kCentralTime) &&
              entry->dosDate == Get16(central + kCentralDate) &&
              entry->crc32 == Get32(central + kCentralCrc) &&
              entry->compressedSize == Get32(central + kCentralCompressed) &&
              entry->uncompressedSize == Get32(central + kCentralUncompressed) &&
              nameLength == centralNameLength;
  if (!same) return ZIP_ERR_FORMAT;

  // The data is read at 32-bit positions: data that reached 4 GiB would be
  // read from the start of the file instead.
  uint64_t data = offset + kLocalSize + nameLength + extraLength;
  if (data > UINT32_MAX || data + entry->compressedSize > kReadablePositions ||
      !reader.Holds(data, entry->compressedSize)) {
    return ZIP_ERR_FORMAT;
  }
  if (!IsBackedSize(entry->method, entry->compressedSize, entry->uncompressedSize))
    return ZIP_ERR_FORMAT;
  entry->dataOffset = static_cast<uint32_t>(data);

  int result = ZIP_OK;
  entry->name = ReadString(reader, offset + kLocalSize, nameLength, &result);
  if (!entry->name) return result;
  // Names are used as NUL-terminated strings: one with a zero byte inside, or
  // an empty one, could not be told from another name.
  if (nameLength == 0 || std::strlen(entry->name) != nameLength) return ZIP_ERR_FORMAT;
  if (std::memcmp(entry->name, centralName, nameLength) != 0) return ZIP_ERR_FORMAT;
  entry->extraField = ReadString(reader, offset + kLocalSize + nameLength, extraLength, &result);
  return entry->extraField ? ZIP_OK : result;
}

// The bytes one record takes in the file: [start, end).
struct Extent {
  uint64_t start;
  uint64_t end;
};

// No byte of the archive may belong to two records: two entries whose local
// record and data overlap (many central headers naming one local record,
// data that covers later records) would extract the same bytes again and
// again, far past what the file holds. The central directory and the end
// record are records too. Sorted by start, each must end before the next.
int CheckRecordsApart(ZIP_FileEntry* const* entries, uint32_t count, Extent central, Extent end) {
  std::unique_ptr<Extent[]> extents(new (std::nothrow) Extent[count + 2]);
  if (!extents) return ZIP_ERR_NO_MEMORY;
  for (uint32_t i = 0; i < count; ++i) {
    const ZIP_FileEntry* e = entries[i];
    extents[i] = {e->localHeaderOffset, uint64_t(e->dataOffset) + e->compressedSize};
  }
  extents[count] = central;
  extents[count + 1] = end;
  Extent* const last = extents.get() + count + 2;
  std::sort(extents.get(), last,
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  for (const Extent* e = extents.get() + 1; e < last; ++e) {
    if (e->start < e[-1].end) return ZIP_ERR_FORMAT;
  }
  return ZIP_OK;
}

}  // namespace

int ZIP_File::ReadDirectory() {
  // Central headers are read in one sweep; local headers lie between entry
  // data, so a smaller window serves them without reading much data.
  FileReader reader(file_, 64 * 1024);
  FileReader localReader(file_, 8 * 1024);
  int result = reader.Init();
  if (result == ZIP_OK) result = localReader.Init();
  if (result != ZIP_OK) return result;

  // A signed image: the archive is what lies before its certificate table,
  // and the end record is searched for below the table. (The image headers
  // are read through the smaller window.)
  CertificateTable table;
  result = FindCertificateTable(localReader, &table);
  if (result != ZIP_OK) return result;
  if (table.present) {
    reader.Limit(table.start);
    localReader.Limit(table.start);
  }

  // The last signature is the end record unless no valid directory follows
  // from it: then a signature block or appended data happens to hold those
  // four bytes, and the earlier ones are tried in turn. An end record of no
  // entries (22 bytes that are easily met by chance) is taken only when no
  // earlier one leads to entries. When none leads to a directory, the failure
  // of the last one in the file (the first tried) is reported.
  int first = ZIP_ERR_FAIL;
  bool failed = false;
  bool empty = false;
  uint64_t emptyAt = 0;
  uint64_t limit = UINT64_MAX;
  uint64_t endPosition = 0;
  while (FindEndSignature(reader, limit, &endPosition)) {
    result = table.present && !EndsAtTable(reader, endPosition, table.start)
                 ? ZIP_ERR_FORMAT
                 : ReadDirectoryAt(reader, localReader, endPosition);
    if (result == ZIP_OK && count_ > 0) return ZIP_OK;
    if (result == ZIP_OK && !empty) {
      empty = true;
      emptyAt = endPosition;
    } else if (result != ZIP_OK && !failed) {
      failed = true;
      first = result;
    }
    DiscardDirectory();
    limit = endPosition;
  }
  return empty ? ReadDirectoryAt(reader, localReader, emptyAt) : first;
}

void ZIP_File::DiscardDirectory() {
  for (uint32_t i = 0; i < count_; ++i) delete entries_[i];
  delete[] entries_;
  entries_ = nullptr;
  count_ = 0;
  delete[] comment_;
  comment_ = nullptr;
  centralDirectoryOffset_ = 0;
}

int ZIP_File::ReadDirectoryAt(FileReader& reader, FileReader& localReader, uint64_t endPosition) {
  int result = ZIP_OK;
  unsigned char end[kEndSize];
  if (!reader.ReadAt(endPosition, end, kEndSize)) return ZIP_ERR_FORMAT;
  if (Get32(end) != kEndSignature) return ZIP_ERR_FORMAT;
  uint32_t total = Get16(end + kEndTotalEntries);
  centralDirectoryOffset_ = Get32(end + kEndCentralOffset);
  uint32_t commentLength = Get16(end + kEndCommentLength);
  if (commentLength != 0) {
    comment_ = ReadString(reader, endPosition + kEndSize, commentLength, &result);
    if (!comment_) return result;
  }
  if (Get16(end + kEndDiskNumber) != 0 || Get16(end + kEndCentralDisk) != 0 ||
      Get16(end + kEndEntriesOnDisk) != total) {
    return ZIP_ERR_FORMAT;
  }
  if (total == 0) return ZIP_OK;

  // The headers must fit between the directory's start and the end record.
  uint64_t position = centralDirectoryOffset_;
  if (position > endPosition || uint64_t(total) * kCentralSize > endPosition - position) {
    return ZIP_ERR_FORMAT;
  }
  entries_ = new (std::nothrow) ZIP_FileEntry*[total];
  if (!entries_) return ZIP_ERR_NO_MEMORY;

  unsigned char central[kCentralSize];
  for (uint32_t i = 0; i < total; ++i) {
    if (!reader.ReadAt(position, central, kCentralSize)) return ZIP_ERR_FORMAT;
    if (Get32(central) != kCentralSignature) return ZIP_ERR_FORMAT;
    uint32_t nameLength = Get16(central + kCentralNameLength);
    uint32_t variable =
        nameLength + Get16(central + kCentralExtraLength) + Get16(central + kCentralCommentLength);
    if (!reader.Holds(position + kCentralSize, variable)) return ZIP_ERR_FORMAT;
    std::unique_ptr<char[]> centralName(
        ReadString(reader, position + kCentralSize, nameLength, &result));
    if (!centralName) return result;

    std::unique_ptr<ZIP_FileEntry> entry(new (std::nothrow) ZIP_FileEntry);
    if (!entry) return ZIP_ERR_NO_MEMORY;
    entry->versionMadeBy = Get16(central + kCentralVersionMadeBy);
    entry->diskNumberStart = Get16(central + kCentralDiskStart);
    entry->internalAttributes = Get16(central + kCentralInternal);
    entry->externalAttributes = Get32(central + kCentralExternal);
    entry->localHeaderOffset = Get32(central + kCentralLocalOffset);
    entry->archiveHandle = file_;
    entry->createFile = createFile_;
    result = ReadLocalHeader(localReader, central, centralName.get(), nameLength, entry.get());
    if (result != ZIP_OK) return result;
    entries_[count_++] = entry.release();
    position += kCentralSize + variable;
  }
  return CheckRecordsApart(entries_, count_, {centralDirectoryOffset_, position},
                           {endPosition, endPosition + kEndSize + commentLength});
}

}  // namespace ryxzip
