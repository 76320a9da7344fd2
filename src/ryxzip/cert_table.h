// The certificate table (signature block) of a signed program image, and
// where that leaves the archive. Everything in and after the table lies
// outside what the signature covers: bytes there can be changed, or a whole
// second archive put there, without the signature failing. So in a signed
// image the archive is read from the bytes before the table alone.
#pragma once

#include <cstdint>

namespace ryxzip {

class FileReader;

struct CertificateTable {
  bool present = false;
  uint64_t start = 0;  // file offset of its first byte
};

// ZIP_OK with the table, or with none when the file is no program image or
// an image without a signature; ZIP_ERR_FORMAT when the image names a table
// that the file does not hold (past its end, cut short, among the headers).
int FindCertificateTable(FileReader& reader, CertificateTable* table);

// True when the end record at endPosition, with its comment, ends right at
// the table's start, but for the zero bytes that align the table.
bool EndsAtTable(FileReader& reader, uint64_t endPosition, uint64_t tableStart);

}  // namespace ryxzip
