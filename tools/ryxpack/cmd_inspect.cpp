// ryxpack list and verify: the package read with the stub's own archive reader.
#include <memory>

#include "ryxpack/commands.h"
#include "ryxpack/platform.h"
#include "ryxzip/ryxzip.h"

namespace ryxpack {
namespace {

bool OpenPackage(int argc, wchar_t** argv, const char* command, ryxzip::ZIP_File* archive,
                 int* exitCode) {
  if (argc != 1) {
    PrintError("usage: ryxpack %s PACKAGE.exe\n", command);
    *exitCode = kExitUsage;
    return false;
  }
  int result = archive->Open(argv[0], true);
  if (result != ryxzip::ZIP_OK) {
    PrintError("ryxpack %s: %s holds no readable archive (code %d)\n", command,
               ToAnsi(argv[0]).c_str(), result);
    *exitCode = kExitFailed;
    return false;
  }
  return true;
}

const char* MethodName(uint32_t method) {
  switch (method) {
    case 0:
      return "stored";
    case 8:
      return "deflated";
    default:
      return "unknown";
  }
}

// Reads the entry through and returns the reader's verdict; a read that ends
// short of the announced size fails too.
int ReadThrough(const ryxzip::ZIP_FileEntry& entry, unsigned char* buffer, uint32_t size) {
  ryxzip::ZIP_ReadState state;
  int result = entry.OpenData(&state);
  if (result != ryxzip::ZIP_OK) return result;
  uint64_t total = 0;
  for (;;) {
    uint32_t produced = 0;
    result = entry.ReadData(buffer, size, &state, &produced);
    if (result != ryxzip::ZIP_OK || produced == 0) break;
    total += produced;
  }
  int verdict = entry.CloseData(&state);
  if (result == ryxzip::ZIP_OK && total != entry.uncompressedSize) result = ryxzip::ZIP_ERR_NO_DATA;
  return result != ryxzip::ZIP_OK ? result : verdict;
}

}  // namespace

int RunList(int argc, wchar_t** argv) {
  ryxzip::ZIP_File archive;
  int exitCode = kExitOk;
  if (!OpenPackage(argc, argv, "list", &archive, &exitCode)) return exitCode;
  PrintOut("%10s %10s %-8s %-19s %s\n", "size", "compressed", "method", "modified", "name");
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* e = archive.GetEntry(i);
    unsigned d = e->dosDate, t = e->dosTime;
    PrintOut("%10u %10u %-8s %04u-%02u-%02u %02u:%02u:%02u %s\n", e->uncompressedSize,
             e->compressedSize, MethodName(e->method), 1980 + (d >> 9), (d >> 5) & 15, d & 31,
             t >> 11, (t >> 5) & 63, (t & 31) * 2, platform::ConsoleName(e->name, 0).c_str());
  }
  PrintOut("%u entries\n", archive.GetEntryCount());
  return kExitOk;
}

int RunVerify(int argc, wchar_t** argv) {
  ryxzip::ZIP_File archive;
  int exitCode = kExitOk;
  if (!OpenPackage(argc, argv, "verify", &archive, &exitCode)) return exitCode;
  constexpr uint32_t kBuffer = 64 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBuffer]);
  uint32_t failed = 0;
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* e = archive.GetEntry(i);
    int result = e->IsDirectory() ? ryxzip::ZIP_OK : ReadThrough(*e, buffer.get(), kBuffer);
    if (result == ryxzip::ZIP_OK) {
      PrintOut("ok       %s\n", platform::ConsoleName(e->name, 0).c_str());
    } else {
      PrintOut("FAILED   %s (code %d)\n", platform::ConsoleName(e->name, 0).c_str(), result);
      ++failed;
    }
  }
  PrintOut("%u entries, %u failed\n", archive.GetEntryCount(), failed);
  return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace ryxpack
