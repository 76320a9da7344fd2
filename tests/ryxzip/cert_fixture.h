// Signed-image fixtures: where an image keeps its certificate table, a table
// the test writes itself, and a table enlarged to carry a second archive (as
// anyone holding a signed package can do without breaking its signature).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ryxpack/ryxpack.h"

namespace certfixture {

struct TableLocation {
  uint32_t directory = 0;  // file offset of the security directory entry
  uint32_t offset = 0;     // the table's file offset, as the entry gives it
  uint32_t size = 0;
};

// The security directory of a PE32 image; false when the bytes hold none.
bool FindTable(const ryxpack::Bytes& image, TableLocation* where);

// A small PE32 image header (16 directories, none set) in front of filler.
ryxpack::Bytes PeImage();

// Appends a table holding content as one certificate, on an 8-byte boundary
// (zero bytes before it), and points the security directory at it.
void AppendTable(ryxpack::Bytes& file, const ryxpack::Bytes& content);

// Puts an archive of entries, its offsets counted from the start of the
// file, at the end of the file's table (which must end the file): the
// directory's size and the certificate's length grow to cover it, aligned
// to 8 bytes. Nothing the signature covers changes.
bool CarryArchiveInTable(ryxpack::Bytes& file, std::vector<ryxpack::PackEntry> entries,
                         std::string* error);

}  // namespace certfixture
