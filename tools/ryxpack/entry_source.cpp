// Entries from the file system: folders walked in full, names relative to the
// folder given, times and attributes taken from the files.
#include <windows.h>

#include <memory>

#include "ryxpack/diagnostics.h"
#include "ryxpack/ryxpack.h"
#include "ryxpack/source_date.h"
#include "ryxzip/entry_time.h"
#include "win/win.h"

namespace ryxpack {
namespace {

// Stores the text only when the caller passed an error string, and returns false so that a failing
// check can be written as one return statement.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string Narrow(const std::wstring& text) { return ExactAnsi(text); }

// Picks the entry's DOS date and time. fixedTime wins over clampToEpoch, and the file's own time
// is then not looked at.
bool StampOf(const FILETIME& written, const CollectOptions& options, PackEntry* e) {
  if (options.fixedTime) {
    e->dosDate = options.dosDate;
    e->dosTime = options.dosTime;
    return true;
  }
  if (options.clampToEpoch) {
    // FILETIME counts 100 ns steps from 1601. Dividing by 10000000 gives seconds, and 11644473600
    // is the distance from 1601 to 1970: 116444736000000000 ticks become Unix time 0.
    const ULARGE_INTEGER ticks = {{written.dwLowDateTime, written.dwHighDateTime}};
    int64_t seconds = static_cast<int64_t>(ticks.QuadPart / 10000000) - 11644473600;
    // Only times later than sourceDateEpoch are pulled back to it; older files keep their own
    // time.
    if (seconds > options.sourceDateEpoch) seconds = options.sourceDateEpoch;
    return DosStampOfUnixTime(seconds, &e->dosDate, &e->dosTime);
  }
  // The local time of that moment, with the offset of its own date.
  return ryxzip::UtcToDosStamp(written, &e->dosDate, &e->dosTime);
}

// Checks one file or folder and turns it into an entry. The entry is appended only after each
// check has passed, so a refused one adds nothing, while entries collected earlier stay in the
// list.
bool AddFile(const std::wstring& path, const std::wstring& relative, const WIN32_FIND_DATAW& data,
             const CollectOptions& options, std::vector<PackEntry>* entries, std::string* error) {
  bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A nonzero high half means 2^32 bytes or more.
  if (!folder && data.nFileSizeHigh != 0)
    return Fail(error, "file larger than 4 GiB: " + Narrow(path));
  PackEntry e;
  if (const wchar_t bad = ForbiddenNameCharacter(relative)) {
    return Fail(error, "\"" + Narrow(path) + "\": the name holds " + CharacterText(bad) +
                           ", which Windows does not allow in file names (< > : \" | ? * and "
                           "control characters): the stub could not create the file");
  }
  if (!ToArchiveName(relative, options.separator, &e.name)) {
    return Fail(error, "name not representable in the ANSI code page (" + std::to_string(GetACP()) +
                           "), where entry names are stored: " + Narrow(relative));
  }
  // The closing separator marks the entry as a folder, and StreamEntryData recognizes it by that:
  // with '/' as separator, "a\b" is stored as "a/b/".
  if (folder) e.name += options.separator;
  // A folder gets no source path, since it has no content to open; for a file the content is read
  // later, from this path.
  e.source = folder ? std::wstring() : path;
  e.method = folder ? 0 : options.method;
  e.attributes = data.dwFileAttributes;
  if (!StampOf(data.ftLastWriteTime, options, &e))
    return Fail(error, "file time out of range: " + Narrow(path));
  entries->push_back(std::move(e));
  return true;
}

// Lists a folder depth first, with a folder's own entry ahead of its contents. The path is used to
// reach the file and the prefix builds the name: from C:\in, the file C:\in\a\b.txt gets the
// relative name "a\b.txt". The starting folder itself gets no entry.
bool Walk(const std::wstring& folder, const std::wstring& prefix, const CollectOptions& options,
          std::vector<PackEntry>* entries, std::string* error) {
  WIN32_FIND_DATAW data;
  win::FindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find)
    return Fail(error, "cannot list the folder " + Narrow(folder) + ": " + LastErrorText());
  do {
    std::wstring leaf = data.cFileName;
    // Following these two would recurse without end. The continue still runs the loop condition,
    // so the search moves on to the next name.
    if (leaf == L"." || leaf == L"..") continue;
    std::wstring path = folder + L"\\" + leaf;
    std::wstring relative = prefix.empty() ? leaf : prefix + L"\\" + leaf;
    bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Without directoryEntries a folder is still walked, but an empty one leaves no trace in the
    // list.
    if (!isFolder || options.directoryEntries) {
      if (!AddFile(path, relative, data, options, entries, error)) return false;
    }
    if (isFolder && !Walk(path, relative, options, entries, error)) return false;
  } while (FindNextFileW(find.Get(), &data));
  return true;
}

}  // namespace

// Converts a relative path to an entry name in the ANSI code page, or returns false when a
// character would be changed by that.
bool ToArchiveName(const std::wstring& relative, char separator, std::string* out) {
  std::wstring name = relative;
  for (wchar_t& c : name) {
    if (win::IsSeparator(c)) c = static_cast<wchar_t>(separator);
  }
  BOOL lossy = FALSE;
  // WC_NO_BEST_FIT_CHARS keeps Windows from quietly substituting a similar letter; such a
  // character sets lossy instead.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr,
                              &lossy);
  if (n <= 0 || lossy) return false;
  // The length -1 makes n count the closing null: "a/b" gives n = 4 and a string of 3. The second
  // call puts its null on the string's own terminator.
  out->assign(n - 1, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, out->data(), n, nullptr,
                      &lossy);
  return !lossy;
}

// Takes the inputs in the order given, without sorting or looking for duplicates: two folders that
// each hold a.txt yield two entries of that name.
bool CollectEntries(const std::vector<std::wstring>& inputs, const CollectOptions& options,
                    std::vector<PackEntry>* entries, std::string* error) {
  for (const std::wstring& input : inputs) {
    // Trailing separators are removed because FindFirstFileW fails on a path that ends in one:
    // "C:\in\" is looked up as "C:\in".
    std::wstring path = input;
    while (path.size() > 3 && win::IsSeparator(path.back())) path.pop_back();
    WIN32_FIND_DATAW data;
    win::FindHandle find(FindFirstFileW(path.c_str(), &data));
    if (!find)
      return Fail(error, "cannot open the input " + Narrow(input) + ": " + LastErrorText());
    // A folder contributes its contents, with names starting below it; a single file is named by
    // its leaf name as the file system reports it, without the folders in the input.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!Walk(path, L"", options, entries, error)) return false;
    } else if (!AddFile(path, data.cFileName, data, options, entries, error)) {
      return false;
    }
  }
  return true;
}

bool ReadWholeFile(const wchar_t* path, Bytes* out) {
  win::Handle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return false;
  // The limit lets the size fit the DWORD of a single ReadFile. The error code is set by hand
  // because no call has failed here.
  if (size.QuadPart >= 0x7FFFFFFF) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  out->resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  // An empty file succeeds without a read; otherwise fewer bytes than the size asked for count as
  // failure.
  return out->empty() ||
         (ReadFile(file.Get(), out->data(), static_cast<DWORD>(out->size()), &got, nullptr) &&
          got == out->size());
}

// Replaces an existing file. Empty input still creates the file, or truncates it to nothing.
bool WriteWholeFile(const wchar_t* path, const Bytes& bytes) {
  win::Handle file(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  DWORD written = 0;
  return bytes.empty() || (WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                     &written, nullptr) &&
                           written == bytes.size());
}

}  // namespace ryxpack
