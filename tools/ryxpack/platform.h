// What the package builder asks of the system it runs on, in one place:
// files read and written, a folder's files with their times and attributes,
// names in a code page, console text, error texts, the environment and the
// console's clock. platform_win.cpp answers with the
// Windows API; platform_posix.cpp on a POSIX host (the native build of
// scripts/build-host.sh). Everything else of the builder is the same code on
// both, so both write the same packages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ryxpack::platform {

// -- Names and text ------------------------------------------------------------

// The code page a package stores its names in unless one is chosen: Windows'
// ANSI code page, 1252 elsewhere.
unsigned DefaultCodePage();
// True for a code page this build can convert names with.
bool KnowsCodePage(unsigned codePage);

// Exact conversions, never best-fit: false when a character has no form in
// the code page, or the bytes are not text of that code page. A code page of
// 0 here and below is DefaultCodePage().
bool ToCodePage(const std::wstring& text, unsigned codePage, std::string* out);
bool FromCodePage(const std::string& text, unsigned codePage, std::wstring* out);

// Text for the console, exactly: the ANSI code page on Windows, UTF-8
// elsewhere; false when a character has no exact form there (never
// best-fit). ExactAnsi (diagnostics.h) shows such characters as <U+XXXX>.
bool ToConsole(const wchar_t* text, size_t length, std::string* out);
// An archive name (bytes in codePage) as console text (ExactAnsi); bytes
// that are no text there are shown as they are.
std::string ConsoleName(const std::string& name, unsigned codePage);

// -- Errors --------------------------------------------------------------------

constexpr unsigned long kErrorFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE

// The Windows error code of the calling thread's last failed call. On a
// POSIX host the calls of this seam and of the stand-in for the archive
// reader set it from errno (ENOENT: 2, or 3 when the folder is missing too;
// EACCES: 5; ...), as Wine maps the same failures.
unsigned long LastError();
void SetError(unsigned long code);
// The system's text for an error code, as Windows (FormatMessage) gives it;
// on a POSIX host Wine's English text of the codes that file calls give,
// so both builds print the same; empty for a code it does not know.
std::string ErrorMessage(unsigned long code);

// -- Process -------------------------------------------------------------------

// An environment variable; false when it is not set.
bool Environment(const wchar_t* name, std::wstring* value);
// True when standard error is a console (on Windows not merely a character
// device: the C runtime's isatty also says yes for NUL).
bool ErrorIsConsole();
// A monotonic clock in milliseconds, for pacing console output only.
uint64_t Milliseconds();

// -- Files ---------------------------------------------------------------------

// The separator of the host's paths, which the folder walk puts between names.
extern const wchar_t kPathSeparator;

// A file read from its start to its end.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::wstring& path);
  bool Size(uint64_t* size) const;
  // Up to length bytes; *got 0 at the end.
  bool Read(void* buffer, size_t length, size_t* got);

 private:
  intptr_t file_ = -1;
};

// A new file (an existing one is replaced), written in order with patches
// back at earlier offsets.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(const std::wstring& path);
  bool Write(const void* data, size_t length);
  bool Seek(uint64_t offset);
  bool Close();

 private:
  intptr_t file_ = -1;
};

bool RemoveFile(const std::wstring& path);

// One file or folder as the builder stores it.
struct FoundFile {
  std::wstring name;  // the last component
  bool folder = false;
  uint64_t size = 0;
  // Windows attributes as the archive stores them. On Windows the file's
  // own; elsewhere archive (0x20) for files, directory (0x10) for folders,
  // and read-only (0x01) when the owner cannot write.
  uint32_t attributes = 0;
  // The last write in seconds since 1970-01-01 00:00:00 UTC (rounded down),
  // for SOURCE_DATE_EPOCH.
  int64_t written = 0;
  // The last write as the DOS stamp of its local time, of that date's offset;
  // false when the time lies outside 1980 to 2107.
  bool stamped = false;
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
};

// The file or folder at path; false when there is none.
bool Inspect(const std::wstring& path, FoundFile* found);
// What a folder holds, "." and ".." left out, in no particular order.
bool ListFolder(const std::wstring& folder, std::vector<FoundFile>* found);

}  // namespace ryxpack::platform
