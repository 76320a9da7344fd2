// Entries from the file system: folders walked in full, names relative to the
// folder given, times and attributes taken from the files.
#include <memory>

#include "ryxpack/diagnostics.h"
#include "ryxpack/platform.h"
#include "ryxpack/ryxpack.h"
#include "ryxpack/source_date.h"
#include "win/separator.h"

namespace ryxpack {
namespace {

// The entry's time: --time's, else under SOURCE_DATE_EPOCH the file's time
// capped at that moment as UTC, else the file's local time.
bool StampOf(const platform::FoundFile& found, const CollectOptions& options, PackEntry* e) {
  if (options.fixedTime) {
    e->dosDate = options.dosDate;
    e->dosTime = options.dosTime;
    return true;
  }
  if (options.clampToEpoch) {
    const int64_t seconds =
        found.written > options.sourceDateEpoch ? options.sourceDateEpoch : found.written;
    return DosStampOfUnixTime(seconds, &e->dosDate, &e->dosTime);
  }
  e->dosDate = found.dosDate;
  e->dosTime = found.dosTime;
  return found.stamped;
}

bool AddFile(const std::wstring& path, const std::wstring& relative,
             const platform::FoundFile& found, const CollectOptions& options,
             std::vector<PackEntry>* entries, std::string* error) {
  if (!found.folder && found.size > 0xFFFFFFFFull)
    return Fail(error, "file larger than 4 GiB: " + ExactAnsi(path));
  PackEntry e;
  if (const wchar_t bad = ForbiddenNameCharacter(relative)) {
    return Fail(error, "\"" + ExactAnsi(path) + "\": the name holds " + CharacterText(bad) +
                           ", which Windows does not allow in file names (< > : \" | ? * and "
                           "control characters): the stub could not create the file");
  }
  if (!ToArchiveName(relative, options.separator, options.codePage, &e.name)) {
    return Fail(error, "name not representable in the ANSI code page (" +
                           std::to_string(options.codePage ? options.codePage
                                                           : platform::DefaultCodePage()) +
                           "), where entry names are stored: " + ExactAnsi(relative));
  }
  if (found.folder) e.name += options.separator;
  e.source = found.folder ? std::wstring() : path;
  e.method = found.folder ? 0 : options.method;
  e.attributes = found.attributes;
  if (!StampOf(found, options, &e))
    return Fail(error, "file time out of range: " + ExactAnsi(path));
  entries->push_back(std::move(e));
  return true;
}

bool Walk(const std::wstring& folder, const std::wstring& prefix, const CollectOptions& options,
          std::vector<PackEntry>* entries, std::string* error) {
  std::vector<platform::FoundFile> found;
  if (!platform::ListFolder(folder, &found))
    return Fail(error, "cannot list the folder " + ExactAnsi(folder) + ": " + LastErrorText());
  for (const platform::FoundFile& f : found) {
    // Only a POSIX host has such names; Windows would take it for a folder.
    if (f.name.find(L'\\') != std::wstring::npos)
      return Fail(error, "name holds a backslash, which Windows reads as a folder: " +
                             ExactAnsi(folder + platform::kPathSeparator + f.name));
    std::wstring path = folder + platform::kPathSeparator + f.name;
    std::wstring relative = prefix.empty() ? f.name : prefix + L"\\" + f.name;
    if (!f.folder || options.directoryEntries) {
      if (!AddFile(path, relative, f, options, entries, error)) return false;
    }
    if (f.folder && !Walk(path, relative, options, entries, error)) return false;
  }
  return true;
}

}  // namespace

bool ToArchiveName(const std::wstring& relative, char separator, unsigned codePage,
                   std::string* out) {
  std::wstring name = relative;
  for (wchar_t& c : name) {
    if (win::IsSeparator(c)) c = static_cast<wchar_t>(separator);
  }
  return platform::ToCodePage(name, codePage ? codePage : platform::DefaultCodePage(), out);
}

bool CollectEntries(const std::vector<std::wstring>& inputs, const CollectOptions& options,
                    std::vector<PackEntry>* entries, std::string* error) {
  for (const std::wstring& input : inputs) {
    std::wstring path = input;
    while (path.size() > 3 && win::IsSeparator(path.back())) path.pop_back();
    platform::FoundFile found;
    if (!platform::Inspect(path, &found))
      return Fail(error, "cannot open the input " + ExactAnsi(input) + ": " + LastErrorText());
    if (found.folder) {
      if (!Walk(path, L"", options, entries, error)) return false;
    } else if (!AddFile(path, found.name, found, options, entries, error)) {
      return false;
    }
  }
  return true;
}

bool ReadWholeFile(const wchar_t* path, Bytes* out) {
  platform::InputFile file;
  uint64_t size = 0;
  if (!file.Open(path) || !file.Size(&size)) return false;
  if (size >= 0x7FFFFFFF) {
    platform::SetError(platform::kErrorFileTooLarge);
    return false;
  }
  out->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out->size()) {
    size_t got = 0;
    if (!file.Read(out->data() + done, out->size() - done, &got) || got == 0) return false;
    done += got;
  }
  return true;
}

bool WriteWholeFile(const wchar_t* path, const Bytes& bytes) {
  platform::OutputFile file;
  return file.Create(path) && (bytes.empty() || file.Write(bytes.data(), bytes.size())) &&
         file.Close();
}

}  // namespace ryxpack
