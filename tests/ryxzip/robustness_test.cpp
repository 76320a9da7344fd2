// Thousands of damaged variants of one small package, opened and extracted
// in-process: each must end with a result code, write nothing outside its
// destination and never ask for memory the file cannot back. Seeded and
// reproducible (RYX_FUZZ_SEED picks another seed); a failing variant is kept
// in the build folder under ryxzip-fuzz, and the variant being tried is
// always there as current.exe, so even a crash leaves its input behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;
using namespace ryxzip::format;
using ryxpack::Bytes;
using ryxpack::PackLayout;

struct Variant {
  std::string what;
  Bytes bytes;
};

struct Field {
  uint32_t offset;
  int width;
  uint32_t twin;  // the same field in the other header of the entry, or 0
};

// Every field of every record of the base package.
std::vector<Field> HeaderFields(const PackLayout& l) {
  std::vector<Field> fields;
  const uint32_t localWidths[][2] = {{0, 4},  {4, 2},  {6, 2},  {8, 2},  {10, 2}, {12, 2},
                                     {14, 4}, {18, 4}, {22, 4}, {26, 2}, {28, 2}};
  const uint32_t centralWidths[][2] = {{0, 4},  {4, 2},  {6, 2},  {8, 2},  {10, 2}, {12, 2},
                                       {14, 2}, {16, 4}, {20, 4}, {24, 4}, {28, 2}, {30, 2},
                                       {32, 2}, {34, 2}, {36, 2}, {38, 4}, {42, 4}};
  const uint32_t endWidths[][2] = {{0, 4},  {4, 2},  {6, 2},  {8, 2},
                                   {10, 2}, {12, 4}, {16, 4}, {20, 2}};
  for (const ryxpack::EntryLayout& e : l.entries) {
    for (const auto& w : localWidths) {
      // Local fields 4..29 sit two bytes before their central twins.
      uint32_t twin = w[0] >= 4 && w[0] < 26 ? e.centralHeader + w[0] + 2 : 0;
      fields.push_back({e.localHeader + w[0], int(w[1]), twin});
    }
    for (const auto& w : centralWidths) fields.push_back({e.centralHeader + w[0], int(w[1]), 0});
  }
  for (const auto& w : endWidths) fields.push_back({l.endRecord + w[0], int(w[1]), 0});
  return fields;
}

void Put(Bytes& b, uint32_t at, int width, uint32_t value) {
  if (width == 2) ryxpack::Patch16(b, at, value);
  if (width == 4) ryxpack::Patch32(b, at, value);
}

uint32_t GetField(const Bytes& b, const Field& f) {
  return f.width == 2 ? Get16(b.data() + f.offset) : Get32(b.data() + f.offset);
}

std::vector<Variant> MakeVariants(const Bytes& base, const PackLayout& layout, uint32_t seed) {
  std::vector<Variant> variants;
  std::vector<Field> fields = HeaderFields(layout);
  // Truncations at every field and one byte into it.
  for (const Field& f : fields) {
    for (uint32_t cut : {f.offset, f.offset + 1}) {
      variants.push_back(
          {"cut at " + std::to_string(cut), Bytes(base.begin(), base.begin() + cut)});
    }
  }
  // Extreme values, in one header and (to pass the cross-check) in both.
  uint32_t size = static_cast<uint32_t>(base.size());
  for (const Field& f : fields) {
    uint32_t v = GetField(base, f);
    for (uint32_t value : {0u, 1u, v - 1, v + 1, 0x7FFFu, 0xFFFFu, 0x7FFFFFFFu, 0x80000000u,
                           0xFFFFFFFFu, size, size - 1, size + 1}) {
      for (bool both : {false, true}) {
        if (both && !f.twin) continue;
        Variant var{"field " + std::to_string(f.offset) + (both ? " both" : "") + " = " +
                        std::to_string(value),
                    base};
        Put(var.bytes, f.offset, f.width, value);
        if (both) Put(var.bytes, f.twin, f.width, value);
        variants.push_back(std::move(var));
      }
    }
  }
  std::mt19937 random(seed);
  // Bit flips in the headers, one to three at a time.
  for (int n = 0; n < 1500; ++n) {
    Variant var{"header flips", base};
    int flips = 1 + int(random() % 3);
    for (int i = 0; i < flips; ++i) {
      const Field& f = fields[random() % fields.size()];
      uint32_t at = f.offset + random() % f.width;
      var.bytes[at] ^= static_cast<unsigned char>(1u << (random() % 8));
      var.what += " " + std::to_string(at);
    }
    variants.push_back(std::move(var));
  }
  // Bytes flipped anywhere, data included.
  for (int n = 0; n < 600; ++n) {
    Variant var{"byte flips", base};
    for (int i = 0; i < 4; ++i) {
      uint32_t at = layout.archiveStart + random() % (size - layout.archiveStart);
      var.bytes[at] = static_cast<unsigned char>(random());
      var.what += " " + std::to_string(at);
    }
    variants.push_back(std::move(var));
  }
  return variants;
}

bool IsResultCode(int r) { return r <= ryxzip::ZIP_OK && r >= ryxzip::ZIP_ERR_OPEN; }

// How far the variants got, so that the loop is seen to reach the data.
struct Reach {
  size_t opened = 0;
  size_t extracted = 0;
  size_t dataFailures = 0;
};

// Opens and extracts one variant; returns what went wrong, or "".
std::string Exercise(const std::wstring& file, const std::wstring& room, uint64_t fileSize,
                     Reach* reach) {
  ryxzip::ZIP_File archive;
  int opened = archive.Open(file.c_str(), true);
  if (!IsResultCode(opened)) return "open gave " + std::to_string(opened);
  if (opened != ryxzip::ZIP_OK)
    return archive.GetEntryCount() == 0 ? "" : "failed open kept entries";
  ++reach->opened;
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* e = archive.GetEntry(i);
    if (uint64_t(e->dataOffset) + e->compressedSize > fileSize) return "data outside the file";
    // A method the reader does not know is refused at the first read, so
    // what it claims is never allocated (an empty entry has nothing to read).
    if (e->method != kMethodStored && e->method != kMethodDeflated) {
      unsigned char probe[1];
      int r = e->ExtractToMemory(probe, sizeof probe);
      if (e->uncompressedSize != 0 && r != ryxzip::ZIP_ERR_FORMAT)
        return "unknown method read gave " + std::to_string(r);
      if (!IsResultCode(r)) return "memory extraction gave " + std::to_string(r);
      continue;
    }
    // What a caller allocates for ExtractToMemory must be backed by the file.
    if (e->uncompressedSize > fileSize * kMaxDeflateRatio + kRatioSlack)
      return "claimed size not bounded";
    if (e->method == kMethodStored && e->uncompressedSize != e->compressedSize)
      return "stored sizes differ";
    std::vector<unsigned char> memory(e->uncompressedSize + 1);
    int r = e->ExtractToMemory(memory.data(), e->uncompressedSize);
    if (!IsResultCode(r)) return "memory extraction gave " + std::to_string(r);
  }
  CreateDirectoryW(room.c_str(), nullptr);
  int r = archive.ExtractAll((room + L"\\dest").c_str(), nullptr, nullptr);
  if (!IsResultCode(r)) return "extraction gave " + std::to_string(r);
  ++(r == ryxzip::ZIP_OK ? reach->extracted : reach->dataFailures);
  for (const std::wstring& name : ListTree(room)) {
    if (name != L"dest" && name.compare(0, 5, L"dest\\") != 0)
      return "wrote outside the destination";
  }
  return "";
}

TEST(Robustness, DamagedPackagesEndWithACode) {
  uint32_t seed = 20261218;
  if (const char* s = std::getenv("RYX_FUZZ_SEED"))
    seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>('a' + i * i % 26);
  std::vector<ryxpack::PackEntry> entries = {
      Entry("setup.xml", "<ryx_package version=\"2.0.1.0\"/>"), Entry("bin/", "", 0),
      Entry("bin/tool.exe", content, 0), Entry("data/big.txt", content + content + content, 8),
      Entry("empty.txt", "", 8)};
  ryxpack::PackOptions options;
  options.trailing.assign(300, 0x33);
  options.stub.assign(512, 'M');
  Bytes base;
  PackLayout layout;
  std::string error;
  ASSERT_TRUE(ryxpack::BuildPackage(entries, options, &base, &layout, &error)) << error;

  std::wstring keep = HostPath(RYX_BUILD_DIR) + L"\\ryxzip-fuzz";
  CreateDirectoryW(keep.c_str(), nullptr);
  ScratchDir dir;
  std::vector<Variant> variants = MakeVariants(base, layout, seed);
  ASSERT_GT(variants.size(), 2000u);
  size_t failures = 0;
  Reach reach;
  for (size_t n = 0; n < variants.size(); ++n) {
    const Variant& v = variants[n];
    std::wstring file = keep + L"\\current.exe";
    ASSERT_TRUE(ryxpack::WriteWholeFile(file.c_str(), v.bytes));
    std::wstring room = dir / std::to_wstring(n);
    std::string problem = Exercise(file, room, v.bytes.size(), &reach);
    support::RemoveTree(room);
    if (!problem.empty()) {
      std::wstring saved =
          keep + L"\\seed-" + std::to_wstring(seed) + L"-variant-" + std::to_wstring(n) + L".exe";
      ryxpack::WriteWholeFile(saved.c_str(), v.bytes);
      ADD_FAILURE() << "seed " << seed << " variant " << n << " (" << v.what << "): " << problem;
      if (++failures > 10) break;
    }
  }
  DeleteFileW((keep + L"\\current.exe").c_str());
  std::printf("seed %u: %u variants, %u opened, %u extracted, %u failed in the data\n", seed,
              unsigned(variants.size()), unsigned(reach.opened), unsigned(reach.extracted),
              unsigned(reach.dataFailures));
  EXPECT_GT(reach.opened, variants.size() / 10);
  EXPECT_GT(reach.dataFailures, 50u);
}

}  // namespace
