#include "ryxzip/ryxzip.h"

namespace ryxzip {

namespace {

uint64_t SumOf(const ZIP_File& archive) {
  uint64_t total = 0;
  ZIP_Cursor cursor = archive.StartIteration();
  // A folder is made, not written: whatever size its entry claims takes no room.
  while (const ZIP_FileEntry* entry = archive.NextEntry(cursor)) {
    if (!entry->IsDirectory()) total += entry->uncompressedSize;
  }
  archive.EndIteration(cursor);
  return total;
}

}  // namespace

uint64_t GetArchiveContentSize(const wchar_t* packagePath) {
  ZIP_File archive;
  if (!packagePath || archive.Open(packagePath, true) != ZIP_OK) return 0;
  return SumOf(archive);
}

uint64_t GetArchiveContentSize(HANDLE packageFile) {
  ZIP_File archive;
  if (archive.Open(packageFile) != ZIP_OK) return 0;
  return SumOf(archive);
}

}  // namespace ryxzip
