// The whole-entry inflater of the extraction's workers: its CRC-32 is zlib's,
// it takes only deflated entries that fit its bounded buffers, and it takes
// an entry only when the entry comes out whole and checked; anything else is
// left to the streaming read, whose answers the extraction keeps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "ryxzip/inflater.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;
using ryxzip::EntryInflater;
using ryxzip::kWholeEntryLimit;

// The seed is fixed, so each run gets the same bytes. Random bytes barely compress, so an entry of
// this data stays about as large deflated as it is raw.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// The line numbers repeat after 97 lines, so deflate shrinks the text well; seed 1 counts from 11
// to 107 and starts over. The final resize cuts the last line to hit the size exactly, which the
// cases at the limit and one past it need.
std::string Text(size_t size, unsigned seed) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(seed * 11 + i % 97) + " of a text file\n";
  text.resize(size);
  return text;
}

TEST(Crc32, IsZlibsWhereverTheDataIsSplit) {
  const std::string data = Noise(100003, 1);
  const uint32_t whole = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  // The splits 0 and 100003 leave one of the two calls without bytes, so an empty piece must hand
  // the running CRC on unchanged.
  for (size_t split : {0u, 1u, 3u, 15u, 16u, 17u, 63u, 64u, 4097u, 100002u, 100003u}) {
    uint32_t crc = ryxzip::Crc32(0, data.data(), split);
    crc = ryxzip::Crc32(crc, data.data() + split, data.size() - split);
    EXPECT_EQ(crc, whole) << "split at " << split;
  }
  EXPECT_EQ(ryxzip::Crc32(0, data.data(), 0), 0u);
}

struct Case {
  const char* what;
  std::function<ryxpack::PackEntry()> entry;
  // The answer expected from Fits, which comes before any data is inflated. A case may fit and
  // still not be taken, as with a wrong CRC.
  bool fits;
  bool taken;  // Inflate answers true, with the entry's data
  // Spoils the built package's bytes at the entry's data.
  std::function<void(ryxpack::Bytes&, const ryxpack::EntryLayout&)> damage;
};

// Only the announced size changes. The data stays as it was, so 20000 bytes announced as 19999
// give a stream that runs one byte over.
ryxpack::PackEntry Announced(ryxpack::PackEntry e, uint32_t size) {
  e.uncompressedSize = size;
  return e;
}

ryxpack::PackEntry WithCrc(ryxpack::PackEntry e, uint32_t crc) {
  e.crc = crc;
  return e;
}

std::vector<Case> Cases() {
  // The lambdas run after this function has returned, so they must capture the limit by value.
  const uint32_t limit = kWholeEntryLimit;
  return {
      {"text", [] { return Entry("a.txt", Text(300000, 1)); }, true, true, nullptr},
      {"a small file", [] { return Entry("s.txt", "tiny"); }, true, true, nullptr},
      {"exactly the limit", [=] { return Entry("l.txt", Text(limit, 2)); }, true, true, nullptr},
      {"one byte past the limit", [=] { return Entry("o.txt", Text(limit + 1, 3)); }, false, false,
       nullptr},
      {"noise of the limit: compressed past it", [=] { return Entry("n.bin", Noise(limit, 4)); },
       false, false, nullptr},
      {"noise below the limit", [] { return Entry("m.bin", Noise(400000, 5)); }, true, true,
       nullptr},
      {"stored", [] { return Entry("st.txt", Text(5000, 6), 0); }, false, false, nullptr},
      {"empty", [] { return Entry("e.txt", ""); }, false, false, nullptr},
      {"a wrong CRC", [] { return WithCrc(Entry("c.txt", Text(20000, 7)), 0x1234); }, true, false,
       nullptr},
      {"a stream longer than announced",
       [] { return Announced(Entry("g.txt", Text(20000, 8)), 19999); }, true, false, nullptr},
      {"a stream shorter than announced",
       [] { return Announced(Entry("h.txt", Text(20000, 9)), 20001); }, true, false, nullptr},
      {"the encryption flag", [] { return Entry("x.txt", Text(20000, 11)); }, false, false,
       [](ryxpack::Bytes& b, const ryxpack::EntryLayout& at) {
         // Bit 0 of the flags marks encryption. The flags lie at offset 6 of the local header and
         // 8 of the central one, and both are set so that the two agree.
         b[at.localHeader + 6] |= 1;
         b[at.centralHeader + 8] |= 1;
       }},
      {"damaged compressed bytes", [] { return Entry("d.txt", Text(20000, 10)); }, true, false,
       [](ryxpack::Bytes& b, const ryxpack::EntryLayout& at) {
         // XOR with a nonzero value changes each of the 16 bytes for certain.
         for (uint32_t i = at.compressedSize / 3; i < at.compressedSize / 3 + 16; ++i)
           b[at.dataOffset + i] ^= 0x5A;
       }},
  };
}

// One package holding every case, read with one inflater in turn: the
// buffers a large entry grew serve the smaller ones after it.
TEST(EntryInflater, TakesOnlyWholeCheckedEntriesThatFit) {
  const std::vector<Case> cases = Cases();
  std::vector<ryxpack::PackEntry> entries;
  for (const Case& c : cases) entries.push_back(c.entry());
  ScratchDir dir;
  ryxpack::PackOptions options;
  // Sorting would break the pairing by index: case i, its layout and the archive's entry i must be
  // the same entry.
  options.sortByName = false;
  ryxpack::PackLayout layout;
  ryxpack::Bytes bytes = MakePackage(dir / L"p.exe", entries, options, &layout);
  ASSERT_EQ(layout.entries.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].damage) cases[i].damage(bytes, layout.entries[i]);
  }
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));

  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  EntryInflater inflater;
  // The second pass starts right after the damaged entry, with buffers already grown, so nothing
  // left by a failed entry may affect the next.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const ryxzip::ZIP_FileEntry* entry = archive.GetEntry(static_cast<uint32_t>(i));
      EXPECT_EQ(EntryInflater::Fits(*entry), c.fits) << c.what;
      // Called even where Fits says no, so Inflate has to refuse those entries itself.
      const bool taken = inflater.Inflate(*entry, entry->archiveHandle, nullptr);
      EXPECT_EQ(taken, c.taken) << c.what;
      if (taken) {
        // Copied before the next Inflate call, as the one inflater is reused for the next entry.
        const std::string data(reinterpret_cast<const char*>(inflater.Data()),
                               entry->uncompressedSize);
        EXPECT_TRUE(data == std::string(entries[i].data.begin(), entries[i].data.end())) << c.what;
      }
    }
  }
}

}  // namespace
