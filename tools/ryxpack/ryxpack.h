// The package builder: a program image followed by a ZIP archive whose
// offsets count from the start of the whole file, optionally followed by
// trailing bytes. Deterministic: the same inputs give the same bytes.
// Used by the ryxpack console program and, directly, by tests to make
// fixture packages (including deliberately broken ones).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ryxpack {

using Bytes = std::vector<unsigned char>;

struct PackEntry {
  std::string name;     // archive name in the ANSI code page; a trailing '/' or '\' makes a folder
  Bytes data;           // the content, unless source is given
  std::wstring source;  // file whose content is streamed in instead of data
  uint16_t method = 8;  // 0 stored, 8 deflated; any other number: data written as given
  uint16_t dosTime = 0;
  uint16_t dosDate = 0x21;     // 1980-01-01
  uint32_t attributes = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
  // Knobs for crafting broken packages: written in both headers in place of
  // the true values.
  std::optional<uint32_t> crc;
  std::optional<uint32_t> uncompressedSize;
};

struct PackOptions {
  Bytes stub;  // program image written first, unless stubPath is given
  std::wstring stubPath;
  Bytes trailing;       // bytes after the end record (a signature block stands in)
  int level = 6;        // deflate level 1..9
  std::string comment;  // archive comment
  // Knobs for tests: offsets counted from the archive's own start, as when an
  // archive is simply appended to an image; keep unsafe names; keep order.
  bool offsetsFromArchive = false;
  bool checkNames = true;
  bool sortByName = true;
  // Names too long to be installed (InstallNameFits) are let through; a
  // package for extraction into short folders only.
  bool allowLongNames = false;
  // Called after each entry is written: entries done, their bytes read.
  std::function<void(size_t entries, uint64_t bytes)> progress;
};

// An install extracts into the stub's working folder "%TEMP%\{GUID}\", for
// which 100 characters are kept; with it a path must stay within 259.
constexpr size_t kWorkingFolderBudget = 100;
constexpr size_t kMaxInstallNameLength = 259 - kWorkingFolderBudget;

// True when the name, in wide characters, fits behind the working folder.
bool InstallNameFits(const std::string& name);

// Where the records landed, for tests that patch the produced bytes.
struct EntryLayout {
  uint32_t localHeader = 0;
  uint32_t dataOffset = 0;
  uint32_t compressedSize = 0;
  uint32_t centralHeader = 0;
};
struct PackLayout {
  uint32_t archiveStart = 0;
  uint32_t centralDirectory = 0;
  uint32_t endRecord = 0;
  std::vector<EntryLayout> entries;  // in archive order
};

// Builds into memory or into a file. False with a message in error when the
// input holds something the stub could not read.
bool BuildPackage(std::vector<PackEntry> entries, const PackOptions& options, Bytes* out,
                  PackLayout* layout, std::string* error);
bool BuildPackageFile(std::vector<PackEntry> entries, const PackOptions& options,
                      const wchar_t* outPath, PackLayout* layout, std::string* error);

struct CollectOptions {
  char separator = '/';
  bool directoryEntries = false;
  uint16_t method = 8;
  bool fixedTime = false;  // use dosDate/dosTime instead of the files' times
  uint16_t dosDate = 0x21;
  uint16_t dosTime = 0;
  // SOURCE_DATE_EPOCH: file times later than this moment (seconds since
  // 1970, UTC) are taken as it, and all are written as UTC, not local time.
  bool clampToEpoch = false;
  int64_t sourceDateEpoch = 0;
};

// Entries for the given inputs: a folder adds everything below it, named
// relative to it; a file adds itself under its own name.
bool CollectEntries(const std::vector<std::wstring>& inputs, const CollectOptions& options,
                    std::vector<PackEntry>* entries, std::string* error);

// A relative path as an archive name with the chosen separator; false when
// the ANSI code page cannot hold it.
bool ToArchiveName(const std::wstring& relative, char separator, std::string* out);

// Little-endian patches into produced bytes.
void Patch16(Bytes& bytes, uint32_t offset, uint32_t value);
void Patch32(Bytes& bytes, uint32_t offset, uint32_t value);

bool ReadWholeFile(const wchar_t* path, Bytes* out);
bool WriteWholeFile(const wchar_t* path, const Bytes& bytes);

}  // namespace ryxpack
