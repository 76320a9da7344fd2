// The certificate table (signature block) of a signed program image, and
// where that leaves the archive. Everything in and after the table lies
// outside what the signature covers: bytes there can be changed, or a whole
// second archive put there, without the signature failing. So in a signed
// image the archive is read from the bytes before the table alone.
#pragma once

#include <cstdint>

#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxzip {

class FileReader;

struct CertificateTable {
  bool present = false;
  uint64_t start = 0;  // file offset of its first byte
};

// ZIP_OK with the table, or with none when the file is no program image or
// an image without a signature; ZIP_ERR_FORMAT when the image names a table
// that the file does not hold (past its end, cut short, among the headers).
// Reads through ReadAt(offset, out, length) and Holds(offset, length): the
// archive reader's FileReader, the package builder's image in memory.
template <typename Reader>
int FindCertificateTable(Reader& reader, CertificateTable* table) {
  using namespace format;
  *table = {};
  // A file that is no program image (a bare archive, a damaged image) has no
  // signature to keep apart: it is read as it stands.
  unsigned char dos[kImageHeaderOffset + 4];
  if (!reader.ReadAt(0, dos, sizeof dos) || Get16(dos) != kImageDosSignature) return ZIP_OK;
  const uint64_t pe = Get32(dos + kImageHeaderOffset);
  unsigned char head[kImageOptionalHeader + 2];
  if (!reader.ReadAt(pe, head, sizeof head) || Get32(head) != kImagePeSignature) return ZIP_OK;
  const uint32_t optionalSize = Get16(head + kImageOptionalSizeField);
  const uint32_t magic = Get16(head + kImageOptionalHeader);
  uint32_t countField = 0;
  uint32_t directories = 0;
  if (magic == kImageMagic32) {
    countField = kImageDirectoryCount32;
    directories = kImageDirectories32;
  } else if (magic == kImageMagic64) {
    countField = kImageDirectoryCount64;
    directories = kImageDirectories64;
  } else {
    return ZIP_OK;
  }
  // The security directory is there only when the optional header both
  // counts it and holds it, as the loader reads it.
  const uint64_t optional = pe + kImageOptionalHeader;
  const uint32_t security = directories + kImageSecurityDirectory * kImageDirectorySize;
  if (optionalSize < security + kImageDirectorySize) return ZIP_OK;
  unsigned char count[4];
  unsigned char entry[kImageDirectorySize];
  if (!reader.ReadAt(optional + countField, count, sizeof count) ||
      Get32(count) <= kImageSecurityDirectory) {
    return ZIP_OK;
  }
  if (!reader.ReadAt(optional + security, entry, sizeof entry)) return ZIP_OK;
  const uint32_t offset = Get32(entry);
  const uint32_t size = Get32(entry + 4);
  if (size == 0) return ZIP_OK;
  // A signed image whose table is not all in the file after its headers is
  // damaged (a cut download among them): no archive is taken from it.
  if (offset < optional + optionalSize || !reader.Holds(offset, size)) return ZIP_ERR_FORMAT;
  table->present = true;
  table->start = offset;
  return ZIP_OK;
}

// True when the end record at endPosition, with its comment, ends right at
// the table's start, but for the zero bytes that align the table.
bool EndsAtTable(FileReader& reader, uint64_t endPosition, uint64_t tableStart);

}  // namespace ryxzip
