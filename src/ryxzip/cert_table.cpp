#include "ryxzip/cert_table.h"

#include "ryxzip/file_reader.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxzip {

using namespace format;

int FindCertificateTable(FileReader& reader, CertificateTable* table) {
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

bool EndsAtTable(FileReader& reader, uint64_t endPosition, uint64_t tableStart) {
  unsigned char end[kEndSize];
  if (!reader.ReadAt(endPosition, end, kEndSize)) return false;
  const uint64_t archiveEnd = endPosition + kEndSize + Get16(end + kEndCommentLength);
  if (archiveEnd > tableStart || tableStart - archiveEnd >= kCertificateTableAlignment)
    return false;
  unsigned char gap[kCertificateTableAlignment];
  const uint32_t length = static_cast<uint32_t>(tableStart - archiveEnd);
  if (!reader.ReadAt(archiveEnd, gap, length)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (gap[i] != 0) return false;
  }
  return true;
}

}  // namespace ryxzip
