// ryxpack list and verify: the package read with the stub's own archive reader.
#include <memory>

#include <windows.h>

#include "ryxpack/commands.h"
#include "ryxpack/diagnostics.h"
#include "ryxpack/ryxpack.h"
#include "ryxzip/ryxzip.h"

namespace ryxpack {
namespace {

// Opening step shared by list and verify. On true the archive is open and *exitCode is untouched;
// on false *exitCode is set and the caller only has to return it. The usage code is a parameter
// because 2 already means "only warnings" for verify, which therefore passes 1.
bool OpenPackage(int argc, wchar_t** argv, const char* command, int usageExit,
                 ryxzip::ZIP_File* archive, int* exitCode) {
  if (argc != 1) {
    PrintError("usage: ryxpack %s PACKAGE.exe\n", command);
    *exitCode = usageExit;
    return false;
  }
  int result = archive->Open(argv[0], true);
  // Read before any other call, because building the message could replace the thread's last
  // error.
  const DWORD lastError = GetLastError();
  if (result != ryxzip::ZIP_OK) {
    PrintError("ryxpack %s: %s\n", command, ArchiveOpenFailure(argv[0], result, lastError).c_str());
    *exitCode = kExitFailed;
    return false;
  }
  return true;
}

const char* ArchiveReason(int result) {
  switch (result) {
    case ryxzip::ZIP_ERR_FAIL:
      // 65,557 is the 22-byte end record plus the longest comment a ZIP can carry, 65,535 bytes.
      return "no end record of a ZIP archive in its last 65,557 bytes: not a package, or cut short";
    case ryxzip::ZIP_ERR_SEEK:
      return "its size cannot be read, or the directory lies outside the file (cut short?)";
    case ryxzip::ZIP_ERR_NO_MEMORY:
      return "not enough memory for its directory";
    case ryxzip::ZIP_ERR_FORMAT:
      return "its archive directory is damaged or unsupported (ZIP64, split, inconsistent records)";
    default:
      return "its archive cannot be read";
  }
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
    // A successful read that produces nothing marks the end of the data.
    if (result != ryxzip::ZIP_OK || produced == 0) break;
    total += produced;
  }
  // The state is closed even after a failed read. A read error or a wrong total outranks the
  // verdict of the close, which counts only when both are in order.
  int verdict = entry.CloseData(&state);
  if (result == ryxzip::ZIP_OK && total != entry.uncompressedSize) result = ryxzip::ZIP_ERR_NO_DATA;
  return result != ryxzip::ZIP_OK ? result : verdict;
}

}  // namespace

std::string ArchiveOpenFailure(const wchar_t* path, int result, unsigned long lastError) {
  // lastError is used for this one result only; for the others the archive reader's code carries
  // the reason.
  if (result == ryxzip::ZIP_ERR_OPEN)
    return "cannot open " + ExactAnsi(path) + ": " + SystemErrorText(lastError);
  return ExactAnsi(path) + " holds no readable archive (code " + std::to_string(result) +
         "): " + ArchiveReason(result);
}

int RunList(int argc, wchar_t** argv) {
  ryxzip::ZIP_File archive;
  int exitCode = kExitOk;
  if (!OpenPackage(argc, argv, "list", kExitUsage, &archive, &exitCode)) return exitCode;
  PrintOut("%10s %10s %-8s %-19s %s\n", "size", "compressed", "method", "modified", "name");
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* e = archive.GetEntry(i);
    // DOS fields pack the date as 7 bits of years since 1980, 4 of month and 5 of day, and the
    // time as hours, minutes and two-second steps. So 0x5A21 prints 2025-01-01 (45, 1, 1), and
    // 0x645C prints 12:34:56 (12, 34, 28 * 2).
    unsigned d = e->dosDate, t = e->dosTime;
    PrintOut("%10u %10u %-8s %04u-%02u-%02u %02u:%02u:%02u %s\n", e->uncompressedSize,
             e->compressedSize, MethodName(e->method), 1980 + (d >> 9), (d >> 5) & 15, d & 31,
             t >> 11, (t >> 5) & 63, (t & 31) * 2, e->name);
  }
  PrintOut("%u entries\n", archive.GetEntryCount());
  return kExitOk;
}

int RunVerify(int argc, wchar_t** argv) {
  ryxzip::ZIP_File archive;
  int exitCode = kExitOk;
  if (!OpenPackage(argc, argv, "verify", kExitFailed, &archive, &exitCode)) return exitCode;
  constexpr uint32_t kBuffer = 64 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBuffer]);
  uint32_t failed = 0;
  uint32_t warned = 0;
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* e = archive.GetEntry(i);
    // A long name is only a warning: the entry's data is still read and can be reported ok.
    if (!InstallNameFits(e->name)) {
      PrintOut(
          "warning: %s is longer than %u characters: an install fails, only /extract: into "
          "a short folder works\n",
          e->name, static_cast<unsigned>(kMaxInstallNameLength));
      ++warned;
    }
    // A directory passes without a read; other entries share the one buffer, which each read
    // overwrites.
    int result = e->IsDirectory() ? ryxzip::ZIP_OK : ReadThrough(*e, buffer.get(), kBuffer);
    if (result == ryxzip::ZIP_OK) {
      PrintOut("ok       %s\n", e->name);
    } else {
      PrintOut("FAILED   %s (code %d)\n", e->name, result);
      ++failed;
    }
  }
  PrintOut("%u entries, %u failed\n", archive.GetEntryCount(), failed);
  // Failures outrank warnings, so 2 is returned only when every entry passed.
  if (failed) return kExitFailed;
  return warned ? kExitWarnings : kExitOk;
}

}  // namespace ryxpack
