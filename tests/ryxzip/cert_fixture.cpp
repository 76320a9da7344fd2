/*
 * Makes small PE32 images in memory and edits their certificate tables by patching bytes at
 * computed offsets. An image gets its table appended first; only then can that table grow around
 * an archive, since it has to be the last thing in the file. Both edits find the directory entry
 * through the same lookup. They work on the caller's buffer and keep no state between calls.
 */
#include "ryxzip/cert_fixture.h"

#include <algorithm>

#include "ryxzip/zip_format.h"

namespace certfixture {

using namespace ryxzip::format;
using ryxpack::Bytes;

namespace {

constexpr uint32_t kPeAt = 0x80;
// WIN_CERTIFICATE: dwLength, wRevision 2.0, wCertificateType PKCS#7.
constexpr uint32_t kCertificateHeader = 8;
constexpr uint32_t kRevision2 = 0x0200;
constexpr uint32_t kTypePkcsSignedData = 2;

void AlignWithZeros(Bytes& file) {
  while (file.size() % kCertificateTableAlignment != 0) file.push_back(0);
}

}  // namespace

// An entry that is all zero still counts as found, with size 0: AppendTable needs the entry's
// position before any table exists, while CarryArchiveInTable turns size 0 down itself. On
// failure, where is left as it was.
bool FindTable(const Bytes& image, TableLocation* where) {
  if (image.size() < kImageHeaderOffset + 4 || Get16(image.data()) != kImageDosSignature)
    return false;
  const uint32_t pe = Get32(image.data() + kImageHeaderOffset);
  const uint32_t directory = pe + kImageOptionalHeader + kImageDirectories32 +
                             kImageSecurityDirectory * kImageDirectorySize;
  if (uint64_t(directory) + kImageDirectorySize > image.size() ||
      Get32(image.data() + pe) != kImagePeSignature ||
      Get16(image.data() + pe + kImageOptionalHeader) != kImageMagic32) {
    return false;
  }
  where->directory = directory;
  where->offset = Get32(image.data() + directory);
  where->size = Get32(image.data() + directory + 4);
  return true;
}

Bytes PeImage() {
  Bytes image(1024);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 13 + 5);
  unsigned char* p = image.data();
  ryxpack::Patch16(image, 0, kImageDosSignature);
  ryxpack::Patch32(image, kImageHeaderOffset, kPeAt);
  ryxpack::Patch32(image, kPeAt, kImagePeSignature);
  ryxpack::Patch16(image, kPeAt + 4, 0x14C);  // i386
  ryxpack::Patch16(image, kPeAt + 6, 0);      // no sections
  ryxpack::Patch16(image, kPeAt + kImageOptionalSizeField, 224);
  ryxpack::Patch16(image, kPeAt + 22, 0x0102);  // an executable 32-bit image, no DLL
  const uint32_t optional = kPeAt + kImageOptionalHeader;
  ryxpack::Patch16(image, optional, kImageMagic32);
  ryxpack::Patch16(image, optional + 68, 2);  // the Windows GUI subsystem
  ryxpack::Patch32(image, optional + kImageDirectoryCount32, 16);
  // The filler covered the directories too; left there, it would read as a table at a nonsense
  // offset.
  for (uint32_t i = 0; i < 16 * kImageDirectorySize; ++i) p[optional + kImageDirectories32 + i] = 0;
  return image;
}

void AppendTable(Bytes& file, const Bytes& content) {
  AlignWithZeros(file);
  // Taken after the padding, so the entry points at the certificate header. For PeImage and 10
  // bytes of content: start 1024, certificate length 18, end 1042 padded to 1048, directory size
  // 24.
  const uint32_t start = static_cast<uint32_t>(file.size());
  Bytes header(kCertificateHeader);
  ryxpack::Patch32(header, 0, kCertificateHeader + static_cast<uint32_t>(content.size()));
  ryxpack::Patch16(header, 4, kRevision2);
  ryxpack::Patch16(header, 6, kTypePkcsSignedData);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), content.begin(), content.end());
  AlignWithZeros(file);
  TableLocation where;
  if (!FindTable(file, &where)) return;
  ryxpack::Patch32(file, where.directory, start);
  ryxpack::Patch32(file, where.directory + 4, static_cast<uint32_t>(file.size()) - start);
}

bool CarryArchiveInTable(Bytes& file, std::vector<ryxpack::PackEntry> entries, std::string* error) {
  TableLocation where;
  if (!FindTable(file, &where) || where.size == 0 ||
      uint64_t(where.offset) + where.size != file.size()) {
    *error = "the file does not end with the table of its security directory";
    return false;
  }
  // Built behind a stand-in of the file's length (the builder takes no
  // signed image), then the file itself put in front.
  ryxpack::PackOptions options;
  options.stub.assign(file.size(), 0);
  Bytes carried;
  // A failed build leaves the caller's file untouched; it is replaced only at the end.
  if (!ryxpack::BuildPackage(std::move(entries), options, &carried, nullptr, error)) return false;
  std::copy(file.begin(), file.end(), carried.begin());
  AlignWithZeros(carried);
  const uint32_t size = static_cast<uint32_t>(carried.size()) - where.offset;
  ryxpack::Patch32(carried, where.directory + 4, size);
  // The certificate's length is its first field, so it lies at the table's own offset. Here it
  // counts the padding too, unlike in AppendTable.
  ryxpack::Patch32(carried, where.offset, size);
  file = std::move(carried);
  return true;
}

}  // namespace certfixture
