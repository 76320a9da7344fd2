// The package archive: the ZIP archive stored behind the program image of a
// package file. Reads its directory, answers lookups, and extracts entries to
// files or memory. Single-volume archives only, 32-bit sizes and offsets, every
// offset counted from the start of the whole file. Never logs or shows anything:
// every failure is a result code.
#pragma once

#include <windows.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace ryxzip {

// Result codes: 0 success, small negative values for failures.
constexpr int ZIP_OK = 0;
constexpr int ZIP_ERR_FAIL =
    -1;  // end record not found; data read, inflate, folder or write failed
constexpr int ZIP_ERR_NO_DATA = -2;    // the stream ended before the announced size
constexpr int ZIP_ERR_SEEK = -3;       // file size unavailable, or a seek went elsewhere
constexpr int ZIP_ERR_CREATE = -4;     // an output file could not be created
constexpr int ZIP_ERR_NO_MEMORY = -5;  // out of memory
constexpr int ZIP_ERR_CRC = -6;        // CRC-32 of the extracted data differs
constexpr int ZIP_ERR_FORMAT =
    -7;  // bad record, inconsistent headers, unsafe name, unsupported method
constexpr int ZIP_ERR_PARAM = -8;  // missing argument, or a directory entry written to a file
constexpr int ZIP_ERR_OPEN = -9;   // the archive file could not be opened

// The state of one read of one entry's data; lives on the caller's stack
// from OpenData to CloseData.
struct ZIP_ReadState {
  unsigned char* inputBuffer = nullptr;  // 64 KiB from the process heap, owned
  HANDLE file = INVALID_HANDLE_VALUE;    // the archive's handle, borrowed
  z_stream stream = {};
  uint32_t crc = 0;               // running CRC-32 of the data produced so far
  uint32_t compressedLeft = 0;    // compressed bytes not yet read from the file
  uint32_t uncompressedLeft = 0;  // data bytes not yet produced
  uint32_t position = 0;          // absolute file offset of the next compressed byte
  uint32_t method = 0;            // the entry's compression method, fixed at OpenData
  // Taken around each read when other threads read the same file object
  // (the workers of ExtractAll); null for a reader alone.
  SRWLOCK* fileLock = nullptr;
};

// Handed to the ExtractAll callback before each entry is written.
struct ZIP_ExtractProgress {
  uint32_t index;       // 1-based number of the entry about to be extracted
  uint32_t count;       // number of entries in the archive
  const wchar_t* path;  // the full path the entry is written to
};

// Which entry an ExtractAll failed on, for the caller's log: its 0-based
// index, its result code, and the Windows error the failing call left (0
// when the failure was no system call's, such as a refused name).
struct ZIP_ExtractFailure {
  static constexpr uint32_t kDestination = UINT32_MAX;  // the destination folder itself
  uint32_t index = 0;
  int result = 0;
  DWORD windowsError = 0;
};

// Returns true to go on, false to stop ExtractAll (which then returns 0).
using ZIP_ProgressCallback = bool (*)(void* userData, const ZIP_ExtractProgress* progress);

// Creates the output files of an extraction; the system's CreateFileW unless
// a test stands in for an answer the system under test cannot give (Wine run
// as root never refuses to replace a read-only file).
using ZIP_CreateFileFn = HANDLE(WINAPI*)(LPCWSTR path, DWORD access, DWORD share,
                                         LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                         DWORD flags, HANDLE templateFile);

class ZIP_File;
class FileReader;
struct ZIP_WriteJob;

// One entry of the directory. Valid only while its archive is open.
class ZIP_FileEntry {
 public:
  ZIP_FileEntry() = default;
  virtual ~ZIP_FileEntry();
  ZIP_FileEntry(const ZIP_FileEntry&) = delete;
  ZIP_FileEntry& operator=(const ZIP_FileEntry&) = delete;

  // True for a name whose last character, read in the ANSI code page, is '/'
  // or '\' (a byte 0x5C may be the second half of a double-byte character).
  bool IsDirectory() const;

  // Encrypted data (flag bit 0, or bit 6) is never read, so never written:
  // OpenData and the extractions refuse the entry with ZIP_ERR_FORMAT before
  // they create anything. It is still listed and found.
  bool IsEncrypted() const;

  int OpenData(ZIP_ReadState* state) const;
  // Fills up to length bytes, continuing where the previous call stopped;
  // produced (optional) receives the number of bytes written by this call.
  int ReadData(void* buffer, uint32_t length, ZIP_ReadState* state, uint32_t* produced) const;
  // Frees what OpenData took; -6 when all data was produced and the CRC differs.
  int CloseData(ZIP_ReadState* state) const;

  // Whole entry into the caller's buffer (of the uncompressed size).
  int ExtractToMemory(void* buffer, uint32_t length) const;
  // Entry to a file (or the folder of a directory entry). path may be null:
  // then the entry's own name is the path.
  int ExtractToFile(const wchar_t* path, bool failIfExists) const;
  // The same for ExtractAll: the first rootLength characters of path are its
  // destination, everything after them the entry's name; job (a worker's,
  // extract_job.h) may be null.
  int ExtractToFile(const wchar_t* path, bool failIfExists, size_t rootLength,
                    ZIP_WriteJob* job) const;

  // The directory fields, integers as unsigned 32-bit values.
  uint32_t versionMadeBy = 0;
  uint32_t versionNeeded = 0;
  uint32_t flags = 0;
  uint32_t method = 0;  // 0 stored, 8 deflated; others refused when read
  uint32_t dosTime = 0;
  uint32_t dosDate = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t diskNumberStart = 0;
  uint32_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;
  char* name = nullptr;  // NUL-terminated, ANSI code page, owned; never empty
  // The name read once, when the directory is read, in the system's ANSI
  // code page: the one reading that every path, check, lookup and listing
  // of the entry uses. Owned; never null or empty in an open archive.
  wchar_t* wideName = nullptr;
  char* extraField = nullptr;  // local extra field up to its first zero byte, owned
  char* comment = nullptr;     // always null for directory entries
  HANDLE archiveHandle = INVALID_HANDLE_VALUE;  // borrowed from the ZIP_File
  ZIP_CreateFileFn createFile = &CreateFileW;   // from the ZIP_File
  uint32_t dataOffset = 0;                      // absolute offset of the first data byte
};

// Position of an iteration over the entries; a plain value.
struct ZIP_Cursor {
  uint32_t next = 0;
};

class ZIP_File {
 public:
  ZIP_File() = default;
  explicit ZIP_File(ZIP_CreateFileFn createFile)
      : createFile_(createFile ? createFile : &CreateFileW) {}
  virtual ~ZIP_File();
  ZIP_File(const ZIP_File&) = delete;
  ZIP_File& operator=(const ZIP_File&) = delete;

  int Open(const wchar_t* path, bool readOnly);
  // The archive of a file the caller opened: read through a duplicate of the
  // handle (read-only), so it is that file whatever stands at its name now.
  int Open(HANDLE file);
  int Close();
  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  // The archive's own handle (borrowed): further readers open from it, never
  // by the file's name.
  HANDLE GetFile() const { return file_; }

  uint32_t GetEntryCount() const { return count_; }
  ZIP_FileEntry* GetEntry(uint32_t index) const;
  // First entry whose name (its wideName) matches, compared character by
  // character without regard to case.
  ZIP_FileEntry* FindEntry(const wchar_t* name) const;
  const char* GetComment() const { return comment_; }

  ZIP_Cursor StartIteration() const { return ZIP_Cursor{}; }
  ZIP_FileEntry* NextEntry(ZIP_Cursor& cursor) const;
  void EndIteration(ZIP_Cursor& cursor) const { cursor.next = count_; }

  // Every entry into destination (null: relative to the current folder).
  int ExtractAll(const wchar_t* destination, ZIP_ProgressCallback callback, void* userData) const;
  // The same; on a failure `failure` (may be null) says which entry and why.
  int ExtractAll(const wchar_t* destination, ZIP_ProgressCallback callback, void* userData,
                 ZIP_ExtractFailure* failure) const;

 private:
  int ReadDirectory();
  // The directory that the end record at that position leads to.
  int ReadDirectoryAt(FileReader& reader, FileReader& localReader, uint64_t endPosition);
  // Destroys the entries and the comment read so far.
  void DiscardDirectory();

  ZIP_FileEntry** entries_ = nullptr;  // directory order, owned
  uint32_t count_ = 0;
  char* comment_ = nullptr;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool readOnly_ = true;
  uint32_t centralDirectoryOffset_ = 0;
  ZIP_CreateFileFn createFile_ = &CreateFileW;
};

// Creates a folder and its missing parents; the path must start with a drive
// letter, a colon and a separator. It is the extraction's destination, the
// caller's choice: a level that is a link is gone through, and "already
// there" and "name too long" count as made (the file creation that follows
// reports what really fails). The folders the stub's run makes for itself
// where other accounts may plant links are made as a checked chain instead
// (safefolder::FolderChain); the folders below the destination are never
// reached through a link (CreateEntryFolderPath, folder_walk.h).
bool CreateDirectoryPath(const wchar_t* path);

// False for a name that would place a file outside the destination folder:
// a ".." component (or one of only dots and blanks with two dots or more,
// taken as a climb since Windows drops trailing dots and blanks), a leading
// separator, a drive, a colon anywhere; or on a device: a component that is
// a device name such as CON or NUL. The one rule for a relative name written
// below a folder: the extraction, the configuration file, the install
// command, the package builder and the working folder's journal all take it
// (the extraction and the journal with HasFoldedComponent too).
bool IsSafeEntryName(const wchar_t* name);

// The sum of the uncompressed sizes of all entries; 0 when the file cannot be
// opened as an archive.
uint64_t GetArchiveContentSize(const wchar_t* packagePath);
// The same for an open file (read through a duplicate of the handle).
uint64_t GetArchiveContentSize(HANDLE packageFile);

}  // namespace ryxzip
