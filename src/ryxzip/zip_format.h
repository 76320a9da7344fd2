// The ZIP records this archive reads, field by field, and little-endian
// access to them. Shared by the reader and the package builder so that both
// speak of the same bytes.
#pragma once

#include <cstdint>

namespace ryxzip::format {

// End of central directory record: 22 bytes, then the comment.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEndSize = 22;
constexpr uint32_t kEndDiskNumber = 4;      // 2: must be 0
constexpr uint32_t kEndCentralDisk = 6;     // 2: must be 0
constexpr uint32_t kEndEntriesOnDisk = 8;   // 2: must equal the total
constexpr uint32_t kEndTotalEntries = 10;   // 2
constexpr uint32_t kEndCentralSize = 12;    // 4: not used by the reader
constexpr uint32_t kEndCentralOffset = 16;  // 4: absolute file offset
constexpr uint32_t kEndCommentLength = 20;  // 2

// Central directory header: 46 bytes, then name, extra field, comment.
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kCentralSize = 46;
constexpr uint32_t kCentralVersionMadeBy = 4;   // 2
constexpr uint32_t kCentralVersionNeeded = 6;   // 2
constexpr uint32_t kCentralFlags = 8;           // 2
constexpr uint32_t kCentralMethod = 10;         // 2
constexpr uint32_t kCentralTime = 12;           // 2: DOS time
constexpr uint32_t kCentralDate = 14;           // 2: DOS date
constexpr uint32_t kCentralCrc = 16;            // 4
constexpr uint32_t kCentralCompressed = 20;     // 4
constexpr uint32_t kCentralUncompressed = 24;   // 4
constexpr uint32_t kCentralNameLength = 28;     // 2
constexpr uint32_t kCentralExtraLength = 30;    // 2
constexpr uint32_t kCentralCommentLength = 32;  // 2
constexpr uint32_t kCentralDiskStart = 34;      // 2
constexpr uint32_t kCentralInternal = 36;       // 2
constexpr uint32_t kCentralExternal = 38;       // 4
constexpr uint32_t kCentralLocalOffset = 42;    // 4: absolute file offset

// Local header: 30 bytes, then name, extra field, and the entry's data.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kLocalSize = 30;
constexpr uint32_t kLocalVersionNeeded = 4;  // 2
constexpr uint32_t kLocalFlags = 6;          // 2
constexpr uint32_t kLocalMethod = 8;         // 2
constexpr uint32_t kLocalTime = 10;          // 2
constexpr uint32_t kLocalDate = 12;          // 2
constexpr uint32_t kLocalCrc = 14;           // 4
constexpr uint32_t kLocalCompressed = 18;    // 4
constexpr uint32_t kLocalUncompressed = 22;  // 4
constexpr uint32_t kLocalNameLength = 26;    // 2
constexpr uint32_t kLocalExtraLength = 28;   // 2

constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflated = 8;

// General-purpose flags: bit 0 marks encrypted data, bit 6 strong encryption
// (which comes with bit 0). This reader has no password to give.
constexpr uint32_t kFlagEncrypted = 0x0001;
constexpr uint32_t kFlagStrongEncryption = 0x0040;

// Entry data is read at 32-bit positions: nothing of it may lie at 4 GiB or
// beyond.
constexpr uint64_t kReadablePositions = uint64_t(1) << 32;

// The program image in front of the archive, as far as its signature goes: a
// signed image keeps its certificate table (the signature block) at the file
// offset its security directory gives, and the archive lies before it.
constexpr uint32_t kImageDosSignature = 0x5A4D;     // "MZ"
constexpr uint32_t kImageHeaderOffset = 0x3C;       // 4: e_lfanew, the PE header
constexpr uint32_t kImagePeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kImageOptionalSizeField = 20;    // 2: from the PE header
constexpr uint32_t kImageOptionalHeader = 24;       // from the PE header
constexpr uint32_t kImageMagic32 = 0x10B;           // PE32
constexpr uint32_t kImageMagic64 = 0x20B;           // PE32+
constexpr uint32_t kImageDirectoryCount32 = 92;     // 4: NumberOfRvaAndSizes, PE32
constexpr uint32_t kImageDirectoryCount64 = 108;    // 4: the same, PE32+
constexpr uint32_t kImageDirectories32 = 96;        // 8 each: offset (or RVA), size
constexpr uint32_t kImageDirectories64 = 112;
constexpr uint32_t kImageSecurityDirectory = 4;  // its offset is a file offset
constexpr uint32_t kImageDirectorySize = 8;
// Signing tools place the table on an 8-byte boundary: up to 7 zero bytes may
// stand between the archive's last byte and the table.
constexpr uint32_t kCertificateTableAlignment = 8;

// The end record must start within this many bytes of the end of the file.
constexpr uint32_t kEndSearchWindow = 65535;

// Deflate cannot expand data by more than about 1032:1; a claimed size beyond
// that (plus a little slack for tiny streams) cannot be backed by the file.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kRatioSlack = 1024;

inline uint32_t Get16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(unsigned char* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace ryxzip::format
