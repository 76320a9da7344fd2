// The archive reader's CRC-32 (ryxzip/inflater.h) on the host: the stub
// takes libdeflate's for its speed; the builder's list, verify and info need
// only the same value, which zlib's crc32 gives.
#include <zlib.h>

#include "ryxzip/inflater.h"

namespace ryxzip {

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
    bytes += piece;
    length -= piece;
  }
  return crc;
}

}  // namespace ryxzip
