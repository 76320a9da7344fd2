// Writing a package: the image, every entry as local header and data, the
// central directory, the end record, the trailing bytes. Local and central
// headers are made from one record, so they agree in every compared field;
// no data descriptors, no ZIP64.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "ryxpack/byte_sink.h"
#include "ryxpack/diagnostics.h"
#include "ryxpack/entry_ahead.h"
#include "ryxpack/entry_stream.h"
#include "ryxpack/platform.h"
#include "ryxpack/ryxpack.h"
#include "ryxzip/cert_table.h"
#include "ryxzip/entry_name.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"
#include "win/win.h"

namespace ryxpack {
namespace {

using namespace ryxzip::format;

// The end record stores the number of entries in 16-bit fields.
constexpr uint32_t kMaxEntries = 65535;
constexpr uint32_t kVersion = 20;  // 2.0: deflate and folders
// Sizes and offsets have 32-bit fields in the headers. They are computed in 64 bits and compared
// with this limit, so that a larger value is refused and not cut.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

// What WriteEntry learned about one entry, kept until the central directory repeats it. entry
// points into the vector that WritePackage was given, so that vector must not change while these
// records are in use.
struct Written {
  const PackEntry* entry;
  uint32_t crc;
  uint32_t compressed;
  uint32_t uncompressed;
  // Counted from base, as the central header stores it; the position in the sink is this plus
  // base.
  uint64_t localHeader;
};

// p points at the "version needed" field, not at the start of the header. 24 bytes are written, up
// to the name length; the fields behind it keep the zeros of the caller's buffer.
void FillCommon(unsigned char* p, const PackEntry& e, const Written& w) {
  // Shared by both headers: version needed, flags, method, time, date,
  // CRC, sizes, at the local header's offsets minus 4 from the central ones.
  Put16(p + 0, kVersion);
  // No flag is set: no encryption, no data descriptor, and no mark for UTF-8 names, since the
  // names are bytes of a code page.
  Put16(p + 2, 0);
  Put16(p + 4, e.method);
  Put16(p + 6, e.dosTime);
  Put16(p + 8, e.dosDate);
  Put32(p + 10, w.crc);
  Put32(p + 14, w.compressed);
  Put32(p + 18, w.uncompressed);
  Put16(p + 22, static_cast<uint32_t>(e.name.size()));
}

// 0 stands for "not given". The conversions and messages here resolve it through this function, so
// they agree on one code page.
unsigned CodePageOf(unsigned codePage) { return codePage ? codePage : platform::DefaultCodePage(); }

// Characters of the name in the code page; 0 when it is not valid there.
size_t WideLength(const std::string& name, unsigned codePage) {
  std::wstring wide;
  return platform::FromCodePage(name, CodePageOf(codePage), &wide) ? wide.size() : 0;
}

// Goes from the raw bytes to the wide form, and the first test that fails supplies the message, so
// the order decides which reason the user sees. wideName is set only when the name passes all
// tests.
bool CheckName(const PackEntry& e, const PackOptions& options, std::wstring* wideName,
               std::string* error) {
  if (e.name.empty()) return Fail(error, "an entry has an empty name");
  // The name length is a 16-bit field in both headers.
  if (e.name.size() > 0xFFFF) return Fail(error, "entry name too long: " + e.name);
  // A std::string can carry a zero byte, but the checks below take wide.c_str() and would judge
  // only the part before it.
  if (e.name.find('\0') != std::string::npos) return Fail(error, "entry name holds a zero byte");
  const unsigned codePage = CodePageOf(options.codePage);
  // A lambda, so that the name is converted for the console only when a message needs it.
  auto shown = [&] { return platform::ConsoleName(e.name, codePage); };
  std::wstring wide;
  // Windows paths hold 259 characters.
  if (!platform::FromCodePage(e.name, codePage, &wide) || wide.empty() || wide.size() >= 260)
    return Fail(error, "entry name is not valid in the ANSI code page or too long: " + shown());
  // "C:\x" is a drive, and said so below; any other ':' is a bad character.
  const bool drive = wide.size() >= 2 && ((wide[0] | 0x20) >= L'a' && (wide[0] | 0x20) <= L'z') &&
                     wide[1] == L':' && (wide.size() == 2 || win::IsSeparator(wide[2]));
  const wchar_t bad = ForbiddenNameCharacter(wide);
  if (bad && !drive) {
    return Fail(error, "entry name " + shown() + " holds " + CharacterText(bad) +
                           ", which Windows does not allow in file names (< > : \" | ? * and "
                           "control characters)");
  }
  if (ryxzip::HasDeviceName(wide.c_str())) {
    return Fail(error, "entry name is a device name of Windows (CON, NUL, COM1, ...): " + shown());
  }
  if (!ryxzip::IsSafeEntryName(wide.c_str()))
    return Fail(error, std::string("entry name would extract outside the folder (") +
                           (drive ? "it names a drive"
                                  : "it starts with a separator or has a \"..\" component") +
                           "): " + shown());
  if (ryxzip::HasFoldedComponent(wide.c_str())) {
    return Fail(error,
                "entry name has an empty, \".\" or blank component (\"d//x\", \"./x\"): " + shown());
  }
  // A trailing separator marks a folder, which may have neither data in memory nor a source.
  // back() needs a non-empty string, which the length test above ensures.
  if (win::IsSeparator(wide.back()) && (!e.data.empty() || !e.source.empty()))
    return Fail(error, "entry with data under a folder's name: " + shown());
  // This limit can be lifted by allowLongNames; the limit of 259 characters above stays in force
  // either way.
  if (!options.allowLongNames && !InstallNameFits(e.name, codePage)) {
    return Fail(
        error,
        "entry name longer than " + std::to_string(kMaxInstallNameLength) +
            " characters: the stub's working folder and it pass 259 characters (--allow-long-names "
            "builds it for extraction into short folders only): " +
            shown());
  }
  *wideName = wide;
  return true;
}

// What follows the end record: the reader looks for the record within the
// last 65,535 bytes and takes the last signature it meets there.
bool CheckTail(const PackOptions& options, std::string* error) {
  // Measured from the start of the end record. With its 22 bytes, 65,513 bytes remain for the
  // comment and the trailing data together; one more is refused.
  size_t tail = kEndSize + options.comment.size() + options.trailing.size();
  if (tail > kEndSearchWindow) {
    return Fail(error, "the appended data and the archive comment come to " +
                           std::to_string(options.comment.size() + options.trailing.size()) +
                           " bytes; at most " + std::to_string(kEndSearchWindow - kEndSize) +
                           " can follow the end record or the stub cannot find the archive");
  }
  // Joined as they will lie in the file, so that a signature across the seam is found too: a
  // comment ending in "PK" followed by trailing data that starts with 05 06.
  Bytes after(options.comment.begin(), options.comment.end());
  after.insert(after.end(), options.trailing.begin(), options.trailing.end());
  // Written as a sum because size() - 4 would wrap around for fewer than four bytes; here the loop
  // simply does not run.
  for (size_t i = 0; i + 4 <= after.size(); ++i) {
    if (Get32(after.data() + i) == kEndSignature) {
      return Fail(
          error,
          "the appended data or the comment holds the end record's signature (PK 05 06) at byte " +
              std::to_string(i) + ": the stub would take it for the archive's end");
    }
  }
  return true;
}

// Sorts the given vector itself, and the package is written in the order left here.
bool CheckEntries(std::vector<PackEntry>& entries, const PackOptions& options, std::string* error) {
  if (entries.size() > kMaxEntries) return Fail(error, "more than 65,535 entries");
  if (!CheckTail(options, error)) return false;
  // Compares the bytes of the names, so upper-case ASCII letters come before lower-case ones;
  // entries of equal name keep the order they were given in.
  if (options.sortByName) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });
  }
  // Skips the search for names that differ only in case as well as the checks of single names.
  if (!options.checkNames) return true;
  struct Named {
    std::wstring wide;
    const std::string* name;
  };
  // The pointers in names lead into entries, so entries must have its final order before this
  // loop. The sort below moves only these records and leaves the order of the package alone.
  std::vector<Named> names;
  for (const PackEntry& e : entries) {
    Named named{{}, &e.name};
    if (!CheckName(e, options, &named.wide, error)) return false;
    names.push_back(std::move(named));
  }
  // The stub finds entries without regard to case, comparing characters as
  // Windows compares file names: two such names would hide one.
  std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
    return ryxzip::CompareEntryNames(a.wide.c_str(), b.wide.c_str()) < 0;
  });
  // The sort used the same comparison, so names that count as equal are neighbours and one pass
  // over pairs is enough: "a.txt", "B.txt", "A.TXT" puts the first and the last side by side.
  // Identical names are caught here as well.
  for (size_t i = 1; i < names.size(); ++i) {
    if (ryxzip::CompareEntryNames(names[i - 1].wide.c_str(), names[i].wide.c_str()) == 0) {
      const unsigned codePage = CodePageOf(options.codePage);
      return Fail(error, "two entries differ only in letter case: " +
                             platform::ConsoleName(*names[i - 1].name, codePage) + " and " +
                             platform::ConsoleName(*names[i].name, codePage));
    }
  }
  return true;
}

// ahead: the entry's data made by a worker, or null to stream it here.
bool WriteEntry(ByteSink& sink, const PackEntry& e, int level, uint64_t base,
                const AheadEntry* ahead, Written* w, std::string* error) {
  w->entry = &e;
  w->localHeader = sink.Position() - base;
  // Only the signature is filled in for now: the CRC and the sizes are known after the data has
  // been written. The header holds its place in the sink and is patched at the end; the name
  // behind it is final already.
  unsigned char local[kLocalSize] = {};
  Put32(local, kLocalSignature);
  if (!sink.Write(local, kLocalSize) || !sink.Write(e.name.data(), e.name.size())) {
    return Fail(error, "write failed");
  }
  uint64_t dataStart = sink.Position();
  EntryStreamResult streamed;
  if (ahead) {
    // A worker's failure surfaces here, when its entry's turn comes.
    if (!ahead->ok) return Fail(error, ahead->error);
    if (!sink.Write(ahead->data.data(), ahead->data.size())) return Fail(error, "write failed");
    streamed = ahead->streamed;
  } else if (!StreamEntryData(sink, e, level, &streamed, error)) {
    return false;
  }
  // Has to come before the casts to 32 bits below, which would silently drop the upper part.
  if (streamed.uncompressed > kMax32 || streamed.compressed > kMax32) {
    return Fail(error, "entry larger than 4 GiB: " + e.name);
  }
  // A CRC or uncompressed size set on the entry replaces the measured one, and both headers show
  // it since both are filled from w. The compressed size is taken from the sink's positions.
  w->crc = e.crc ? *e.crc : streamed.crc;
  w->compressed = static_cast<uint32_t>(sink.Position() - dataStart);
  w->uncompressed =
      e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(streamed.uncompressed);
  FillCommon(local + kLocalVersionNeeded, e, *w);
  // PatchAt gets a position in the sink, so base is added back to the stored offset.
  if (!sink.PatchAt(w->localHeader + base, local, kLocalSize)) return Fail(error, "write failed");
  return true;
}

bool WriteImage(ByteSink& sink, const PackOptions& options, std::string* error) {
  // A path, when set, wins over the bytes in options.stub; CheckImage makes the same choice, so
  // the image checked comes from the same place as the one written.
  if (options.stubPath.empty()) {
    return sink.Write(options.stub.data(), options.stub.size()) || Fail(error, "write failed");
  }
  Bytes image;
  if (!ReadWholeFile(options.stubPath.c_str(), &image))
    return Fail(error, "cannot read the stub image " + ExactAnsi(options.stubPath) + ": " +
                           LastErrorText());
  return sink.Write(image.data(), image.size()) || Fail(error, "write failed");
}

// The stub image as the stub's own check of a signature reads it.
struct ImageBytes {
  // A reference and no copy: the vector must outlive this object.
  const Bytes& bytes;
  // offset is compared first, so the subtraction cannot wrap, while offset + length could
  // overflow. With 100 bytes, offset 90 and length 20 fail because 20 is more than the 10 left.
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= bytes.size() && length <= bytes.size() - offset;
  }
  bool ReadAt(uint64_t offset, void* out, uint32_t length) const {
    if (!Holds(offset, length)) return false;
    std::memcpy(out, bytes.data() + offset, length);
    return true;
  }
};

// A signed image keeps its certificate table at its end, and the stub reads
// a signed file's archive only from the bytes before the table: an archive
// written after a signed stub would never be found.
bool CheckImage(const PackOptions& options, std::string* error) {
  Bytes file;
  if (!options.stubPath.empty() && !ReadWholeFile(options.stubPath.c_str(), &file))
    return Fail(error, "cannot read the stub image");
  ImageBytes image{options.stubPath.empty() ? options.stub : file};
  ryxzip::CertificateTable table;
  // A lookup that does not end in ZIP_OK is refused too, with the same message: building goes on
  // only when the lookup succeeds and reports no table.
  if (ryxzip::FindCertificateTable(image, &table) != ryxzip::ZIP_OK || table.present) {
    return Fail(error,
                "the stub image is signed (it has a certificate table): the stub reads no archive "
                "placed after its signature; build from the unsigned stub, then sign the package");
  }
  return true;
}

// Holds the refusals that can be made before any output, which is why both public builders call it
// first. It may reorder entries, and WritePackage relies on that order.
bool CheckPackage(std::vector<PackEntry>& entries, const PackOptions& options, std::string* error) {
  if (options.comment.size() > 0xFFFF) return Fail(error, "archive comment too long");
  if (!CheckImage(options, error)) return false;
  return CheckEntries(entries, options, error);
}

// Entries already checked (and sorted) by CheckPackage.
bool WritePackage(ByteSink& sink, const std::vector<PackEntry>& entries, const PackOptions& options,
                  PackLayout* layout, std::string* error) {
  if (!WriteImage(sink, options, error)) return false;
  uint64_t archiveStart = sink.Position();
  // Where the stored offsets count from. With a stub of 1000 bytes the first local header is
  // stored as 0 when offsetsFromArchive is set, otherwise as 1000.
  uint64_t base = options.offsetsFromArchive ? archiveStart : 0;

  std::vector<Written> written(entries.size());
  EntryAhead ahead(entries, options.level, EntryAhead::ThreadsFor(entries.size()));
  uint64_t bytesDone = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!WriteEntry(sink, entries[i], options.level, base, ahead.Take(i), &written[i], error))
      return false;
    // Only after WriteEntry has finished with the result that Take gave for the same index.
    ahead.Done(i);
    // Tested after every entry, so the next local header starts at an offset that fits 32 bits.
    if (sink.Position() > kMax32) return Fail(error, "archive reaches past 4 GiB");
    bytesDone += written[i].uncompressed;
    // Called with the number of entries finished, not an index, and the sum of their uncompressed
    // sizes.
    if (options.progress) options.progress(i + 1, bytesDone);
  }
  uint64_t central = sink.Position();
  PackLayout result;
  result.archiveStart = static_cast<uint32_t>(archiveStart);
  result.centralDirectory = static_cast<uint32_t>(central);
  for (const Written& w : written) {
    const PackEntry& e = *w.entry;
    uint64_t at = sink.Position();
    // Zeroed first: the fields not set below, such as the lengths of the extra field and of the
    // entry comment, stay 0, which matches what is written behind the header.
    unsigned char header[kCentralSize] = {};
    Put32(header, kCentralSignature);
    Put16(header + kCentralVersionMadeBy, kVersion);
    FillCommon(header + kCentralVersionNeeded, e, w);
    Put32(header + kCentralExternal, e.attributes);
    Put32(header + kCentralLocalOffset, static_cast<uint32_t>(w.localHeader));
    if (!sink.Write(header, kCentralSize) || !sink.Write(e.name.data(), e.name.size())) {
      return Fail(error, "write failed");
    }
    // The layout gives positions in the whole output, so base is added back here, unlike in the
    // header above.
    uint32_t local = static_cast<uint32_t>(w.localHeader + base);
    // The data follows the fixed header and the name directly, as no extra field is written: a
    // header at 1000 with the name "a.txt" has its data at 1000 + 30 + 5 = 1035.
    result.entries.push_back({local, local + kLocalSize + static_cast<uint32_t>(e.name.size()),
                              w.compressed, static_cast<uint32_t>(at)});
  }
  uint64_t endAt = sink.Position();
  // Positions only grow, so this test also covers the central directory's offsets and size,
  // including those already narrowed above.
  if (endAt + kEndSize + options.comment.size() > kMax32)
    return Fail(error, "archive reaches past 4 GiB");
  unsigned char end[kEndSize] = {};
  Put32(end, kEndSignature);
  // Both counts are the same because the archive lies on a single disk.
  Put16(end + kEndEntriesOnDisk, static_cast<uint32_t>(entries.size()));
  Put16(end + kEndTotalEntries, static_cast<uint32_t>(entries.size()));
  Put32(end + kEndCentralSize, static_cast<uint32_t>(endAt - central));
  Put32(end + kEndCentralOffset, static_cast<uint32_t>(central - base));
  Put16(end + kEndCommentLength, static_cast<uint32_t>(options.comment.size()));
  // The comment comes before the trailing data, the order in which CheckTail joined them. The
  // chain stops at the first failure, so Finish runs here only after every write succeeded.
  if (!sink.Write(end, kEndSize) || !sink.Write(options.comment.data(), options.comment.size()) ||
      !sink.Write(options.trailing.data(), options.trailing.size()) || !sink.Finish()) {
    return Fail(error, "write failed");
  }
  result.endRecord = static_cast<uint32_t>(endAt);
  // Filled only on success, and the caller may pass null. Its entries follow the order of writing,
  // which after sorting differs from the order the caller gave.
  if (layout) *layout = std::move(result);
  return true;
}

}  // namespace

// Counts characters, not bytes, so a double-byte name is not penalised. A name that is not valid
// in the code page has length 0 and fits; CheckName has refused such a name before it asks.
bool InstallNameFits(const std::string& name, unsigned codePage) {
  return WideLength(name, codePage) <= kMaxInstallNameLength;
}

// entries is taken by value because CheckPackage may sort it; the caller's own vector keeps its
// order.
bool BuildPackage(std::vector<PackEntry> entries, const PackOptions& options, Bytes* out,
                  PackLayout* layout, std::string* error) {
  if (!CheckPackage(entries, options, error)) return false;
  MemorySink sink(out);
  return WritePackage(sink, entries, options, layout, error);
}

bool BuildPackageFile(std::vector<PackEntry> entries, const PackOptions& options,
                      const wchar_t* outPath, PackLayout* layout, std::string* error) {
  // Refused before the output file is touched: an older package of that
  // name stays as it was.
  if (!CheckPackage(entries, options, error)) return false;
  FileSink sink;
  if (!sink.Create(outPath))
    return Fail(error,
                "cannot create the output file " + ExactAnsi(outPath) + ": " + LastErrorText());
  bool ok = WritePackage(sink, entries, options, layout, error);
  if (!ok) {
    // WritePackage can fail before it reaches its own Finish, so the sink is finished here. The
    // result is ignored, as the incomplete file is removed next.
    sink.Finish();
    platform::RemoveFile(outPath);
  }
  return ok;
}

// Reports nothing when the field does not fit: in 10 bytes, offset 8 is patched and offset 9
// changes nothing.
void Patch16(Bytes& bytes, uint32_t offset, uint32_t value) {
  if (offset + 2 <= bytes.size()) Put16(bytes.data() + offset, value);
}

// As Patch16, for four bytes: in 10 bytes, offset 6 is the last one patched.
void Patch32(Bytes& bytes, uint32_t offset, uint32_t value) {
  if (offset + 4 <= bytes.size()) Put32(bytes.data() + offset, value);
}

}  // namespace ryxpack
