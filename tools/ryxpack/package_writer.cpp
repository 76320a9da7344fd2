// Writing a package: the image, every entry as local header and data, the
// central directory, the end record, the trailing bytes. Local and central
// headers are made from one record, so they agree in every compared field;
// no data descriptors, no ZIP64.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "ryxpack/byte_sink.h"
#include "ryxpack/entry_stream.h"
#include "ryxpack/ryxpack.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxpack {
namespace {

using namespace ryxzip::format;

constexpr uint32_t kMaxEntries = 65535;
constexpr uint32_t kVersion = 20;  // 2.0: deflate and folders
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

struct Written {
  const PackEntry* entry;
  uint32_t crc;
  uint32_t compressed;
  uint32_t uncompressed;
  uint64_t localHeader;
};

void FillCommon(unsigned char* p, const PackEntry& e, const Written& w) {
  // Shared by both headers: version needed, flags, method, time, date,
  // CRC, sizes, at the local header's offsets minus 4 from the central ones.
  Put16(p + 0, kVersion);
  Put16(p + 2, 0);
  Put16(p + 4, e.method);
  Put16(p + 6, e.dosTime);
  Put16(p + 8, e.dosDate);
  Put32(p + 10, w.crc);
  Put32(p + 14, w.compressed);
  Put32(p + 18, w.uncompressed);
  Put16(p + 22, static_cast<uint32_t>(e.name.size()));
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool CheckName(const PackEntry& e, std::string* error) {
  if (e.name.empty()) return Fail(error, "an entry has an empty name");
  if (e.name.size() > 0xFFFF) return Fail(error, "entry name too long: " + e.name);
  if (e.name.find('\0') != std::string::npos) return Fail(error, "entry name holds a zero byte");
  wchar_t wide[MAX_PATH] = {};
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, e.name.c_str(), -1, wide,
                              MAX_PATH);
  if (n <= 0) return Fail(error, "entry name is not valid in the ANSI code page or too long: " + e.name);
  if (!ryxzip::IsSafeEntryName(wide)) return Fail(error, "entry name would extract outside the folder: " + e.name);
  return true;
}

bool CheckEntries(std::vector<PackEntry>& entries, const PackOptions& options, std::string* error) {
  if (entries.size() > kMaxEntries) return Fail(error, "more than 65,535 entries");
  if (options.sortByName) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });
  }
  if (!options.checkNames) return true;
  std::vector<const std::string*> names;
  for (const PackEntry& e : entries) {
    if (!CheckName(e, error)) return false;
    names.push_back(&e.name);
  }
  // The stub finds entries without regard to case: two such names would hide one.
  std::sort(names.begin(), names.end(),
            [](const std::string* a, const std::string* b) { return _stricmp(a->c_str(), b->c_str()) < 0; });
  for (size_t i = 1; i < names.size(); ++i) {
    if (_stricmp(names[i - 1]->c_str(), names[i]->c_str()) == 0) {
      return Fail(error, "two entries differ only in letter case: " + *names[i]);
    }
  }
  return true;
}

bool WriteEntry(ByteSink& sink, const PackEntry& e, int level, uint64_t base, Written* w,
                std::string* error) {
  w->entry = &e;
  w->localHeader = sink.Position() - base;
  unsigned char local[kLocalSize] = {};
  Put32(local, kLocalSignature);
  if (!sink.Write(local, kLocalSize) || !sink.Write(e.name.data(), e.name.size())) {
    return Fail(error, "write failed");
  }
  uint64_t dataStart = sink.Position();
  EntryStreamResult streamed;
  if (!StreamEntryData(sink, e, level, &streamed, error)) return false;
  if (streamed.uncompressed > kMax32 || streamed.compressed > kMax32) {
    return Fail(error, "entry larger than 4 GiB: " + e.name);
  }
  w->crc = e.crc ? *e.crc : streamed.crc;
  w->compressed = static_cast<uint32_t>(sink.Position() - dataStart);
  w->uncompressed = e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(streamed.uncompressed);
  FillCommon(local + kLocalVersionNeeded, e, *w);
  if (!sink.PatchAt(w->localHeader + base, local, kLocalSize)) return Fail(error, "write failed");
  return true;
}

bool WriteImage(ByteSink& sink, const PackOptions& options, std::string* error) {
  if (options.stubPath.empty()) {
    return sink.Write(options.stub.data(), options.stub.size()) || Fail(error, "write failed");
  }
  Bytes image;
  if (!ReadWholeFile(options.stubPath.c_str(), &image)) return Fail(error, "cannot read the stub image");
  return sink.Write(image.data(), image.size()) || Fail(error, "write failed");
}

bool WritePackage(ByteSink& sink, std::vector<PackEntry> entries, const PackOptions& options,
                  PackLayout* layout, std::string* error) {
  if (!CheckEntries(entries, options, error)) return false;
  if (options.comment.size() > 0xFFFF) return Fail(error, "archive comment too long");
  if (!WriteImage(sink, options, error)) return false;
  uint64_t archiveStart = sink.Position();
  uint64_t base = options.offsetsFromArchive ? archiveStart : 0;

  std::vector<Written> written(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!WriteEntry(sink, entries[i], options.level, base, &written[i], error)) return false;
    if (sink.Position() > kMax32) return Fail(error, "archive reaches past 4 GiB");
  }
  uint64_t central = sink.Position();
  PackLayout result;
  result.archiveStart = static_cast<uint32_t>(archiveStart);
  result.centralDirectory = static_cast<uint32_t>(central);
  for (const Written& w : written) {
    const PackEntry& e = *w.entry;
    uint64_t at = sink.Position();
    unsigned char header[kCentralSize] = {};
    Put32(header, kCentralSignature);
    Put16(header + kCentralVersionMadeBy, kVersion);
    FillCommon(header + kCentralVersionNeeded, e, w);
    Put32(header + kCentralExternal, e.attributes);
    Put32(header + kCentralLocalOffset, static_cast<uint32_t>(w.localHeader));
    if (!sink.Write(header, kCentralSize) || !sink.Write(e.name.data(), e.name.size())) {
      return Fail(error, "write failed");
    }
    uint32_t local = static_cast<uint32_t>(w.localHeader + base);
    result.entries.push_back({local, local + kLocalSize + static_cast<uint32_t>(e.name.size()),
                              w.compressed, static_cast<uint32_t>(at)});
  }
  uint64_t endAt = sink.Position();
  if (endAt + kEndSize + options.comment.size() > kMax32) return Fail(error, "archive reaches past 4 GiB");
  unsigned char end[kEndSize] = {};
  Put32(end, kEndSignature);
  Put16(end + kEndEntriesOnDisk, static_cast<uint32_t>(entries.size()));
  Put16(end + kEndTotalEntries, static_cast<uint32_t>(entries.size()));
  Put32(end + kEndCentralSize, static_cast<uint32_t>(endAt - central));
  Put32(end + kEndCentralOffset, static_cast<uint32_t>(central - base));
  Put16(end + kEndCommentLength, static_cast<uint32_t>(options.comment.size()));
  if (!sink.Write(end, kEndSize) || !sink.Write(options.comment.data(), options.comment.size()) ||
      !sink.Write(options.trailing.data(), options.trailing.size()) || !sink.Finish()) {
    return Fail(error, "write failed");
  }
  result.endRecord = static_cast<uint32_t>(endAt);
  if (layout) *layout = std::move(result);
  return true;
}

}  // namespace

bool BuildPackage(std::vector<PackEntry> entries, const PackOptions& options, Bytes* out,
                  PackLayout* layout, std::string* error) {
  MemorySink sink(out);
  return WritePackage(sink, std::move(entries), options, layout, error);
}

bool BuildPackageFile(std::vector<PackEntry> entries, const PackOptions& options,
                      const wchar_t* outPath, PackLayout* layout, std::string* error) {
  FileSink sink;
  if (!sink.Create(outPath)) return Fail(error, "cannot create the output file");
  bool ok = WritePackage(sink, std::move(entries), options, layout, error);
  if (!ok) {
    sink.Finish();
    DeleteFileW(outPath);
  }
  return ok;
}

void Patch16(Bytes& bytes, uint32_t offset, uint32_t value) {
  if (offset + 2 <= bytes.size()) Put16(bytes.data() + offset, value);
}

void Patch32(Bytes& bytes, uint32_t offset, uint32_t value) {
  if (offset + 4 <= bytes.size()) Put32(bytes.data() + offset, value);
}

}  // namespace ryxpack
