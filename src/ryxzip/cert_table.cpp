/*
 * Computes where an archive's end record and comment stop, then inspects the bytes left before the
 * certificate table.
 */
#include "ryxzip/cert_table.h"

#include "ryxzip/file_reader.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxzip {

using namespace format;

bool EndsAtTable(FileReader& reader, uint64_t endPosition, uint64_t tableStart) {
  unsigned char end[kEndSize];
  if (!reader.ReadAt(endPosition, end, kEndSize)) return false;
  const uint64_t archiveEnd = endPosition + kEndSize + Get16(end + kEndCommentLength);
  // The order is tested first so the unsigned subtraction cannot wrap; the limit then makes the
  // gap fit its buffer.
  if (archiveEnd > tableStart || tableStart - archiveEnd >= kCertificateTableAlignment)
    return false;
  unsigned char gap[kCertificateTableAlignment];
  const uint32_t length = static_cast<uint32_t>(tableStart - archiveEnd);
  if (!reader.ReadAt(archiveEnd, gap, length)) return false;
  // A single nonzero byte means more than padding lies between.
  for (uint32_t i = 0; i < length; ++i) {
    if (gap[i] != 0) return false;
  }
  return true;
}

}  // namespace ryxzip
