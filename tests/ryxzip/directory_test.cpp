// The archive directory: finding the archive behind the image, the checks of
// every header, lookups and the content size.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>

#include "ryxzip/entry_name.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;
using namespace ryxzip::format;
using ryxpack::Bytes;
using ryxpack::PackLayout;

// The builder sorts by name unless told otherwise, so indexes in the archive and in PackLayout run
// bin/tool.exe, readme.txt, setup.xml, not in the order given here. The damage cases lean on this:
// entry 0 is stored with 5,000 bytes, entries 1 and 2 hold 7 and 14 bytes of text.
std::vector<ryxpack::PackEntry> ThreeEntries() {
  return {Entry("setup.xml", "<ryx_package/>"), Entry("bin/tool.exe", std::string(5000, 'x'), 0),
          Entry("readme.txt", "read me")};
}

TEST(Directory, OpensBehindImageWithSignatureBlockAfterIt) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.trailing.assign(6000, 0xA5);  // stands in for a signature block
  options.comment = "package";
  MakePackage(dir / L"p.exe", ThreeEntries(), options);

  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.GetEntryCount(), 3u);
  EXPECT_STREQ(archive.GetEntry(0)->name, "bin/tool.exe");
  EXPECT_STREQ(archive.GetEntry(1)->name, "readme.txt");
  EXPECT_STREQ(archive.GetEntry(2)->name, "setup.xml");
  EXPECT_EQ(archive.GetEntry(3), nullptr);
  EXPECT_STREQ(archive.GetComment(), "package");
  const ryxzip::ZIP_FileEntry* tool = archive.GetEntry(0);
  EXPECT_EQ(tool->method, 0u);
  EXPECT_EQ(tool->uncompressedSize, 5000u);
  // The data starts right behind the fixed header and the 12 bytes of "bin/tool.exe", so the local
  // record has no extra field.
  EXPECT_EQ(tool->dataOffset, tool->localHeaderOffset + kLocalSize + 12);
  EXPECT_GE(tool->localHeaderOffset, StubImage().size());
}

// One damaged variant of a good package and the code its open must give.
struct DamageCase {
  const char* what;
  // Works on the whole file in memory and may lengthen or cut it; the layout keeps the offsets
  // from before the damage.
  std::function<void(Bytes&, const PackLayout&)> damage;
  int expected;
};

// gtest finds this by argument lookup when it prints a parameter; without it a failure would show
// the struct's raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class DirectoryDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DirectoryDamage, IsRefusedWithItsCode) {
  ScratchDir dir;
  PackLayout layout;
  Bytes bytes = MakePackage(dir / L"good.exe", ThreeEntries(), {}, &layout);
  GetParam().damage(bytes, layout);
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"bad.exe").c_str(), bytes));
  ryxzip::ZIP_File archive;
  EXPECT_EQ(archive.Open((dir / L"bad.exe").c_str(), true), GetParam().expected);
  // A failed open must leave nothing behind: no entries from headers read before the bad one, and
  // no open state.
  EXPECT_EQ(archive.GetEntryCount(), 0u);
  EXPECT_FALSE(archive.IsOpen());
}

// PackLayout holds positions from the start of the file, so these sums index the byte vector
// directly. They go stale once a case inserts bytes in front of them.
uint32_t Local(const PackLayout& l, int i, uint32_t field) {
  return l.entries[i].localHeader + field;
}
uint32_t Central(const PackLayout& l, int i, uint32_t field) {
  return l.entries[i].centralHeader + field;
}
uint32_t End(const PackLayout& l, uint32_t field) { return l.endRecord + field; }

// Toggling the lowest bit gives a different value whatever the field held, so the local copy is
// sure to disagree with the untouched central one.
void Flip16(Bytes& b, uint32_t at) { ryxpack::Patch16(b, at, Get16(b.data() + at) ^ 1); }
void Flip32(Bytes& b, uint32_t at) { ryxpack::Patch32(b, at, Get32(b.data() + at) ^ 1); }

const DamageCase kDamage[] = {
    {"local version needed",
     [](Bytes& b, const PackLayout& l) { Flip16(b, Local(l, 1, kLocalVersionNeeded)); }, -7},
    {"local flags", [](Bytes& b, const PackLayout& l) { Flip16(b, Local(l, 1, kLocalFlags)); }, -7},
    {"local method", [](Bytes& b, const PackLayout& l) { Flip16(b, Local(l, 1, kLocalMethod)); },
     -7},
    {"local time", [](Bytes& b, const PackLayout& l) { Flip16(b, Local(l, 1, kLocalTime)); }, -7},
    {"local date", [](Bytes& b, const PackLayout& l) { Flip16(b, Local(l, 1, kLocalDate)); }, -7},
    {"local crc", [](Bytes& b, const PackLayout& l) { Flip32(b, Local(l, 1, kLocalCrc)); }, -7},
    {"local compressed size",
     [](Bytes& b, const PackLayout& l) { Flip32(b, Local(l, 1, kLocalCompressed)); }, -7},
    {"local uncompressed size",
     [](Bytes& b, const PackLayout& l) { Flip32(b, Local(l, 1, kLocalUncompressed)); }, -7},
    {"local name in other case",
     [](Bytes& b, const PackLayout& l) { b[Local(l, 1, kLocalSize)] = 'R'; }, -7},
    {"data descriptor style",
     [](Bytes& b, const PackLayout& l) {
       // Flag value 8 says that the CRC and sizes follow the data, which lets a ZIP writer leave
       // zeros in the local header. The flags are set in both headers so that they agree, and what
       // remains is zeroed local fields against filled central ones.
       for (uint32_t f : {kLocalCrc, kLocalCompressed, kLocalUncompressed})
         ryxpack::Patch32(b, Local(l, 2, f), 0);
       ryxpack::Patch16(b, Local(l, 2, kLocalFlags), 8);
       ryxpack::Patch16(b, Central(l, 2, kCentralFlags), 8);
     },
     -7},
    {"local signature", [](Bytes& b, const PackLayout& l) { b[Local(l, 0, 0)] = 'X'; }, -7},
    {"central signature", [](Bytes& b, const PackLayout& l) { b[Central(l, 2, 0)] = 'X'; }, -7},
    {"this disk not 0",
     [](Bytes& b, const PackLayout& l) { ryxpack::Patch16(b, End(l, kEndDiskNumber), 1); }, -7},
    {"directory disk not 0",
     [](Bytes& b, const PackLayout& l) { ryxpack::Patch16(b, End(l, kEndCentralDisk), 1); }, -7},
    {"entries on disk differ",
     [](Bytes& b, const PackLayout& l) { ryxpack::Patch16(b, End(l, kEndEntriesOnDisk), 2); }, -7},
    {"end record beyond the search window",
     [](Bytes& b, const PackLayout&) { b.insert(b.end(), 65536, 0); }, -1},
    // The earlier signatures are tried too, but none leads to a directory:
    // the failure of the last one is reported.
    {"later signature in trailing data and the end record damaged",
     [](Bytes& b, const PackLayout& l) {
       ryxpack::Patch16(b, End(l, kEndDiskNumber), 1);
       // These six bytes and the 16 zeros below make 22, a full end record that names disk 1.
       b.insert(b.end(), {0x50, 0x4B, 0x05, 0x06, 1, 0});
       b.insert(b.end(), 16, 0);
     },
     -7},
    {"later signature cut short and the end record damaged",
     [](Bytes& b, const PackLayout& l) {
       ryxpack::Patch16(b, End(l, kEndCentralDisk), 1);
       // Only six bytes, so the file ends inside this record.
       b.insert(b.end(), {0x50, 0x4B, 0x05, 0x06, 0, 0});
     },
     -7},
    {"stored sizes differ",
     [](Bytes& b, const PackLayout& l) {
       // bin/tool.exe, stored: claims one byte more than it holds.
       ryxpack::Patch32(b, Local(l, 0, kLocalUncompressed), 5001);
       // The central header gets the same claim as the local one: a mismatch between the two would
       // be refused by itself, and the rule for stored sizes would go untested.
       ryxpack::Patch32(b, Central(l, 0, kCentralUncompressed), 5001);
     },
     -7},
    {"stored entry holds more than it claims",
     [](Bytes& b, const PackLayout& l) {
       ryxpack::Patch32(b, Local(l, 0, kLocalUncompressed), 4999);
       ryxpack::Patch32(b, Central(l, 0, kCentralUncompressed), 4999);
     },
     -7},
    {"end record cut short", [](Bytes& b, const PackLayout& l) { b.resize(l.endRecord + 10); }, -7},
    // Claims that the file cannot back are refused before anything is read
    // or allocated for them.
    {"more entries than the directory holds",
     [](Bytes& b, const PackLayout& l) {
       // The two counts are raised together so that they agree with each other. 65,535 headers of
       // at least 46 bytes need 3,014,610 bytes of directory, far more than three headers fill.
       ryxpack::Patch16(b, End(l, kEndEntriesOnDisk), 65535);
       ryxpack::Patch16(b, End(l, kEndTotalEntries), 65535);
     },
     -7},
    {"directory offset past the file",
     [](Bytes& b, const PackLayout& l) {
       ryxpack::Patch32(b, End(l, kEndCentralOffset), 0xFFFFFF00);
     },
     -7},
    {"local header offset past the file",
     [](Bytes& b, const PackLayout& l) {
       // Only the central header records this position, so there is no local copy to keep in step.
       ryxpack::Patch32(b, Central(l, 0, kCentralLocalOffset), 0x7FFFFFFF);
     },
     -7},
    {"name length past the file",
     [](Bytes& b, const PackLayout& l) {
       // This is the last header in the directory, so a name of 65,535 bytes runs over the 22-byte
       // end record and off the end of the file.
       ryxpack::Patch16(b, Central(l, 2, kCentralNameLength), 0xFFFF);
     },
     -7},
    {"compressed size past the file",
     [](Bytes& b, const PackLayout& l) {
       // Added to a data offset in 32 bits, this wraps: with data at 1,000 the sum would be 984,
       // which looks well inside the file.
       ryxpack::Patch32(b, Local(l, 0, kLocalCompressed), 0xFFFFFFF0);
       ryxpack::Patch32(b, Central(l, 0, kCentralCompressed), 0xFFFFFFF0);
     },
     -7},
    // Records that share bytes: entries written again and again from the
    // same data would extract far more than the file holds.
    {"two central headers naming one local record",
     [](Bytes& b, const PackLayout& l) {
       const uint32_t from = l.entries[0].centralHeader;
       const uint32_t length = l.entries[1].centralHeader - from;
       // The end record is patched before the insertion, which moves it and makes its offset in
       // the layout stale. Counts and directory size grow with the extra header, so the shared
       // local record is the one thing left wrong.
       ryxpack::Patch16(b, End(l, kEndEntriesOnDisk), 4);
       ryxpack::Patch16(b, End(l, kEndTotalEntries), 4);
       ryxpack::Patch32(b, End(l, kEndCentralSize), l.endRecord - l.centralDirectory + length);
       // A separate copy, because a vector's insert may not take a range of the vector itself.
       Bytes copy(b.begin() + from, b.begin() + from + length);
       b.insert(b.begin() + from + length, copy.begin(), copy.end());
     },
     -7},
    {"stored data covering the next local record",
     [](Bytes& b, const PackLayout& l) {
       // bin/tool.exe, stored, claims its data and the header after it.
       const uint32_t size = l.entries[1].localHeader + kLocalSize - l.entries[0].dataOffset;
       // All four sizes change together, so the headers agree and the stored sizes match. What is
       // left is a claim of at least 5,030 bytes, 5,000 of data and a 30-byte header, that runs
       // into entry 1.
       for (uint32_t at : {Local(l, 0, kLocalCompressed), Local(l, 0, kLocalUncompressed),
                           Central(l, 0, kCentralCompressed), Central(l, 0, kCentralUncompressed)})
         ryxpack::Patch32(b, at, size);
     },
     -7},
    {"data covering the central directory",
     [](Bytes& b, const PackLayout& l) {
       // setup.xml, the last entry in the file, deflated.
       const uint32_t size = l.centralDirectory + 10 - l.entries[2].dataOffset;
       // A deflated entry may have unequal sizes, so changing the compressed one is enough. The
       // claim ends 10 bytes into the first central header.
       ryxpack::Patch32(b, Local(l, 2, kLocalCompressed), size);
       ryxpack::Patch32(b, Central(l, 2, kCentralCompressed), size);
     },
     -7},
    {"last central header reaching into the end record",
     [](Bytes& b, const PackLayout& l) {
       // The longer comment stretches the last header by 5 bytes, over the end record's signature
       // and one byte more.
       uint32_t last = l.entries.back().centralHeader + kCentralCommentLength;
       ryxpack::Patch16(b, last, Get16(b.data() + last) + 5);
     },
     -7},
    {"uncompressed size no deflate stream can give",
     [](Bytes& b, const PackLayout& l) {
       // The bound for deflate is 1,032 times the compressed size plus 1,024. At 16 compressed
       // bytes that is 17,536, so a claim near 4 GiB cannot be true.
       ryxpack::Patch32(b, Local(l, 2, kLocalUncompressed), 0xFFFFFFF0);
       ryxpack::Patch32(b, Central(l, 2, kCentralUncompressed), 0xFFFFFFF0);
     },
     -7},
};

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryDamage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           // gtest wants each name unique and made of letters, digits and
                           // underscores, so no two cases may come out of CaseName alike.
                           return CaseName(info.param.what);
                         });

// Overlaps are found by file position, not by directory order: a directory
// listing its entries in another order than the file holds them is sound.
TEST(Directory, EntriesListedOutOfFileOrderOpen) {
  ScratchDir dir;
  PackLayout layout;
  Bytes bytes =
      MakePackage(dir / L"p.exe",
                  {Entry("a.txt", "1111"), Entry("b.txt", "22"), Entry("c.txt", "3")}, {}, &layout);
  // Central headers of one length each (46 + 5 name bytes): reversed.
  const uint32_t length = layout.entries[1].centralHeader - layout.entries[0].centralHeader;
  Bytes central(bytes.begin() + layout.centralDirectory, bytes.begin() + layout.endRecord);
  // Equal header lengths let the loop below move whole slots: 3 times 51 is 153 bytes. The check
  // also catches anything lying between the last header and the end record.
  ASSERT_EQ(central.size(), 3 * length);
  for (uint32_t i = 0; i < 3; ++i) {
    // Slot i takes header 2 - i: slot 0 is filled from bytes 102 to 152 of the copy, slot 2 from
    // its front. Reading from a copy keeps a header from being overwritten before it is used.
    std::copy(central.begin() + (2 - i) * length, central.begin() + (3 - i) * length,
              bytes.begin() + layout.centralDirectory + i * length);
  }
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.GetEntryCount(), 3u);
  EXPECT_STREQ(archive.GetEntry(0)->name, "c.txt");
  EXPECT_STREQ(archive.GetEntry(2)->name, "a.txt");
  ASSERT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ReadText(dir / L"out\\a.txt"), "1111");
}

// Entry data is read at 32-bit positions. An entry whose data ends exactly
// at 4 GiB is read; one whose data passes it is refused (its read would wrap
// to the start of the file). A sparse file: the central directory right
// after the image, a hole, then the local record, its data and the end record.
TEST(Directory, DataPastFourGiBIsRefused) {
  const std::string data = "the last bytes below four GiB";
  const uint32_t size = static_cast<uint32_t>(data.size());
  const char name[] = "tail.bin";
  const uint32_t nameLength = sizeof name - 1;
  // The two files differ by one byte: the first ends its data exactly on the limit, the second one
  // past it.
  for (uint64_t dataEnd : {kReadablePositions, kReadablePositions + 1}) {
    // Counted back from the wanted end: 29 bytes of data, 30 of header and 8 of name put the
    // record 67 bytes below 4 GiB in the first pass and 66 in the second. The offset therefore
    // fits its 32-bit field both times, and only the end of the data crosses the limit.
    const uint64_t local = dataEnd - size - kLocalSize - nameLength;
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), size);
    // Flags, time and date are not set: the fresh buffers hold zero for them in both headers, so
    // they agree.
    auto fields = [&](Bytes& h, uint32_t at) {  // the fields both headers share, at their offsets
      ryxpack::Patch16(h, at + 0, 10);          // version needed
      ryxpack::Patch16(h, at + 4, 0);           // stored
      ryxpack::Patch32(h, at + 10, crc);
      ryxpack::Patch32(h, at + 14, size);
      ryxpack::Patch32(h, at + 18, size);
      ryxpack::Patch16(h, at + 22, nameLength);
    };
    Bytes head = StubImage();
    // The directory sits at a low offset because the end record, itself at or past 4 GiB, has only
    // 32 bits to point at it.
    const uint32_t centralAt = static_cast<uint32_t>(head.size());
    Bytes central(kCentralSize);
    ryxpack::Patch32(central, 0, kCentralSignature);
    fields(central, kCentralVersionNeeded);
    ryxpack::Patch32(central, kCentralLocalOffset, static_cast<uint32_t>(local));
    central.insert(central.end(), name, name + nameLength);
    head.insert(head.end(), central.begin(), central.end());

    Bytes tail(kLocalSize);
    ryxpack::Patch32(tail, 0, kLocalSignature);
    fields(tail, kLocalVersionNeeded);
    tail.insert(tail.end(), name, name + nameLength);
    tail.insert(tail.end(), data.begin(), data.end());
    Bytes end(kEndSize);
    ryxpack::Patch32(end, 0, kEndSignature);
    ryxpack::Patch16(end, kEndEntriesOnDisk, 1);
    ryxpack::Patch16(end, kEndTotalEntries, 1);
    ryxpack::Patch32(end, kEndCentralSize, static_cast<uint32_t>(central.size()));
    ryxpack::Patch32(end, kEndCentralOffset, centralAt);
    tail.insert(tail.end(), end.begin(), end.end());

    ScratchDir dir;
    const std::wstring path = dir / L"big.exe";
    {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(local);
      // The seek leaves everything between the central directory and the local record unwritten.
      // The outcome is collected in ok so that the handle is closed before an assertion can leave
      // the test.
      bool ok = WriteFile(file, head.data(), DWORD(head.size()), &written, nullptr) &&
                SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                WriteFile(file, tail.data(), DWORD(tail.size()), &written, nullptr);
      CloseHandle(file);
      ASSERT_TRUE(ok);
    }
    ASSERT_EQ(FileSize(path), int64_t(local + tail.size()));
    ryxzip::ZIP_File archive;
    if (dataEnd == kReadablePositions) {
      ASSERT_EQ(archive.Open(path.c_str(), true), ryxzip::ZIP_OK);
      ASSERT_EQ(archive.GetEntryCount(), 1u);
      std::string read(size, '\0');
      EXPECT_EQ(archive.GetEntry(0)->ExtractToMemory(read.data(), size), ryxzip::ZIP_OK);
      // Comparing the bytes shows that the read came from the end of the file; a wrapped position
      // would bring back others.
      EXPECT_EQ(read, data);
    } else {
      EXPECT_EQ(archive.Open(path.c_str(), true), ryxzip::ZIP_ERR_FORMAT);
      EXPECT_EQ(archive.GetEntryCount(), 0u);
    }
  }
}

TEST(Directory, OffsetsCountedFromTheArchiveAreRefused) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.offsetsFromArchive = true;
  MakePackage(dir / L"p.exe", ThreeEntries(), options);
  ryxzip::ZIP_File archive;
  int result = archive.Open((dir / L"p.exe").c_str(), true);
  // The offsets miss by the length of the image in front, so what they hit depends on its bytes.
  // Either code is accepted, but no entry may be listed.
  EXPECT_TRUE(result == ryxzip::ZIP_ERR_FORMAT || result == ryxzip::ZIP_ERR_SEEK) << result;
  EXPECT_EQ(archive.GetEntryCount(), 0u);
}

TEST(Directory, TinyFilesHaveNoEndRecord) {
  ScratchDir dir;
  const Bytes signature = {0x50, 0x4B, 0x05, 0x06};
  // Tries each prefix of the signature, from an empty file to all four bytes. Even the whole
  // signature is no end record, which takes 22 bytes.
  for (size_t size = 0; size <= 4; ++size) {
    Bytes bytes(signature.begin(), signature.begin() + size);
    ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"tiny").c_str(), bytes));
    ryxzip::ZIP_File archive;
    EXPECT_EQ(archive.Open((dir / L"tiny").c_str(), true), ryxzip::ZIP_ERR_FAIL)
        << size << " bytes";
  }
  ryxzip::ZIP_File archive;
  EXPECT_EQ(archive.Open((dir / L"missing").c_str(), true), ryxzip::ZIP_ERR_OPEN);
}

TEST(Directory, SignatureStraddlingAChunkBoundaryIsFound) {
  // The end record lands across the boundary of the first two 1,024-byte
  // steps back from the end for some amount of trailing data.
  ScratchDir dir;
  // Without an archive comment the signature starts trailing + 22 bytes from the end. At 1,000 it
  // lies wholly in the first step, at 1,002 it starts on the boundary at 1,024, and at 1,003,
  // 1,004 and 1,005 the boundary cuts it after one, two and three bytes. At 2,030 it ends just
  // before the second boundary, at 2,048.
  for (size_t trailing : {1000u, 1002u, 1003u, 1004u, 1005u, 2030u}) {
    ryxpack::PackOptions options;
    options.trailing.assign(trailing, 0);
    MakePackage(dir / L"p.exe", ThreeEntries(), options);
    ryxzip::ZIP_File archive;
    EXPECT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK) << trailing;
    EXPECT_EQ(archive.GetEntryCount(), 3u);
  }
}

TEST(Directory, ZeroEntriesOpen) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", {});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // The count is 0 after a failed open too; IsOpen tells the two apart.
  EXPECT_TRUE(archive.IsOpen());
  EXPECT_EQ(archive.GetEntryCount(), 0u);
  EXPECT_EQ(archive.GetEntry(0), nullptr);
  EXPECT_EQ(archive.FindEntry(L"a"), nullptr);
}

TEST(Directory, FindEntryIgnoresCaseButNotSeparators) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe",
              {Entry("setup.xml", "a"), Entry("Dir/Data.bin", "b"), Entry("SETUP.XML.bak", "c")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_NE(archive.FindEntry(L"SETUP.XML"), nullptr);
  // SETUP.XML.bak begins with the wanted name, so a lookup that compared only a prefix could
  // return the wrong entry.
  EXPECT_STREQ(archive.FindEntry(L"SETUP.XML")->name, "setup.xml");
  ASSERT_NE(archive.FindEntry(L"dir/data.BIN"), nullptr);
  EXPECT_EQ(archive.FindEntry(L"Dir\\Data.bin"), nullptr);
  EXPECT_EQ(archive.FindEntry(L"setup"), nullptr);
  EXPECT_EQ(archive.FindEntry(nullptr), nullptr);
}

TEST(Directory, IsDirectoryRules) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", {Entry("a/", "", 0), Entry("b\\", "", 0), Entry("d", "", 0),
                               Entry("e/f", "x"), Entry("g\\h", "")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // A final separator of either kind decides, not the size: d and g\h are empty and still files.
  const struct {
    const wchar_t* name;
    bool directory;
  } cases[] = {{L"a/", true}, {L"b\\", true}, {L"d", false}, {L"e/f", false}, {L"g\\h", false}};
  for (const auto& c : cases) {
    ASSERT_NE(archive.FindEntry(c.name), nullptr);
    EXPECT_EQ(archive.FindEntry(c.name)->IsDirectory(), c.directory) << c.name;
  }
}

// An entry that holds data under a folder's name would become an empty
// folder whose data is never read or checked: the archive is refused, for
// either separator and for stored and deflated data alike.
TEST(Directory, DataUnderAFoldersNameIsRefused) {
  ryxpack::PackOptions options;
  options.checkNames = false;  // the builder refuses them too
  for (const ryxpack::PackEntry& folder :
       {Entry("c\\", "data", 0), Entry("c/", "data", 0), Entry("c\\", std::string(3000, 'x'), 8)}) {
    ScratchDir dir;
    MakePackage(dir / L"p.exe", {Entry("a.txt", "a"), folder}, options);
    ryxzip::ZIP_File archive;
    EXPECT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_ERR_FORMAT) << folder.name;
    EXPECT_EQ(archive.GetEntryCount(), 0u);
    // The size query has no error code of its own: an archive that is refused counts as 0.
    EXPECT_EQ(ryxzip::GetArchiveContentSize((dir / L"p.exe").c_str()), 0u);
  }
}

TEST(Directory, IterationVisitsEveryEntryOnce) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", ThreeEntries());
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ryxzip::ZIP_Cursor cursor = archive.StartIteration();
  std::vector<const ryxzip::ZIP_FileEntry*> seen;
  while (const ryxzip::ZIP_FileEntry* e = archive.NextEntry(cursor)) seen.push_back(e);
  archive.EndIteration(cursor);
  ASSERT_EQ(seen.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i], archive.GetEntry(i));
  // A finished cursor stays at the end: asking again gives null, not the first entry.
  EXPECT_EQ(archive.NextEntry(cursor), nullptr);
}

TEST(Directory, ReadOnlyInstancesShareTheFileAndReopenCloses) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", ThreeEntries());
  MakePackage(dir / L"q.exe", {Entry("only.txt", "1")});
  ryxzip::ZIP_File first, second;
  ASSERT_EQ(first.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(second.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(second.GetEntryCount(), 3u);
  // Opening over an open archive replaces its entries, with no Close needed first.
  ASSERT_EQ(second.Open((dir / L"q.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(second.GetEntryCount(), 1u);
  EXPECT_EQ(second.Close(), ryxzip::ZIP_OK);
  EXPECT_EQ(second.Close(), ryxzip::ZIP_OK);
  EXPECT_EQ(second.GetEntryCount(), 0u);
  EXPECT_EQ(first.GetEntryCount(), 3u);
}

// Bytes after the end record that hold its signature, as a signature block
// or appended data may: the package still opens with all its entries.
TEST(Directory, SignatureBytesAfterTheEndRecordDoNotHideTheDirectory) {
  const Bytes sig = {0x50, 0x4B, 0x05, 0x06};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The bytes are appended to the finished file, so a search from the end meets them before the
  // real record. Some cases follow the 4 signature bytes with 18 chosen ones to form a full-length
  // record: one names disk 1, one has no entries, one claims an entry with its directory at
  // 0x7F000000. Each must be passed over for the earlier record.
  const struct {
    const char* what;
    Bytes trailing;
  } cases[] = {
      {"signature and noise", join({Bytes(100, 0xA5), sig, Bytes(300, 0x5A)})},
      {"signature at the very end", join({Bytes(40, 1), sig})},
      {"other disk numbers", join({sig, {1, 0, 1, 0}, Bytes(14, 0)})},
      // A record of no entries is met by chance more easily than any other.
      {"a whole end record of no entries", join({sig, Bytes(18, 0), Bytes(10, 0x77)})},
      {"many signatures", join({sig, Bytes(3, 9), sig, sig, Bytes(2000, 0), sig, Bytes(1, 0)})},
      {"directory offset past the file",
       join({sig, Bytes(4, 0), {1, 0, 1, 0}, Bytes(4, 0), {0, 0, 0, 0x7F}, {0, 0}})},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    ryxpack::PackOptions options;
    options.comment = "package";
    Bytes bytes = MakePackage(dir / L"p.exe", ThreeEntries(), options);
    bytes.insert(bytes.end(), c.trailing.begin(), c.trailing.end());
    ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK) << c.what;
    EXPECT_EQ(archive.GetEntryCount(), 3u) << c.what;
    EXPECT_STREQ(archive.GetComment(), "package") << c.what;
    ASSERT_NE(archive.FindEntry(L"bin/tool.exe"), nullptr) << c.what;
    std::string data(5000, '\0');
    EXPECT_EQ(archive.FindEntry(L"bin/tool.exe")->ExtractToMemory(data.data(), 5000),
              ryxzip::ZIP_OK)
        << c.what;
    EXPECT_EQ(data, std::string(5000, 'x')) << c.what;
  }
}

// An archive that really has no entries still opens, though the image in
// front may hold the signature bytes too.
TEST(Directory, AnEmptyArchiveBehindAnImageWithTheSignatureOpens) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.stub = StubImage();
  // The start of an end record that claims three entries; its remaining fields are whatever image
  // bytes follow. The real record of no entries lies behind it and must still win, since this one
  // leads to no directory.
  const Bytes record = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 3, 0, 3, 0};
  options.stub.insert(options.stub.begin() + 100, record.begin(), record.end());
  MakePackage(dir / L"p.exe", {}, options);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(archive.GetEntryCount(), 0u);
}

// Only stored and deflated data is read; an entry of another method (bzip2
// here, a thousand times smaller than its claim) does not make the package
// unreadable: it is refused when its data is read.
TEST(Directory, OtherMethodsOpenAndAreRefusedWhenRead) {
  ScratchDir dir;
  ryxpack::PackEntry bzip2 = Entry("big.bz2", std::string(100, 'B'), 12);
  // For 100 bytes the bound for deflate would be 104,224, so opening with this claim also shows
  // that the bound is not applied to other methods.
  bzip2.uncompressedSize = 10000000;
  MakePackage(dir / L"p.exe", {Entry("setup.xml", "<x/>"), bzip2});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  const ryxzip::ZIP_FileEntry* e = archive.FindEntry(L"big.bz2");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->method, 12u);
  EXPECT_EQ(e->uncompressedSize, 10000000u);
  unsigned char probe[16];
  EXPECT_EQ(e->ExtractToMemory(probe, sizeof probe), ryxzip::ZIP_ERR_FORMAT);
  EXPECT_EQ(e->ExtractToFile((dir / L"big.out").c_str(), false), ryxzip::ZIP_ERR_FORMAT);
  EXPECT_EQ(FileSize(dir / L"big.out"), 0);
  EXPECT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_ERR_FORMAT);
  // Deflate keeps its bound: at most 1,032 times the data plus 1,024.
  ryxpack::PackEntry zeros = Entry("d.bin", std::string(100, '\0'), 8);
  ryxpack::PackLayout layout;
  Bytes packed = MakePackage(dir / L"d.exe", {zeros}, {}, &layout);
  // With 12 compressed bytes the bound would be 13,408. A claim of exactly the bound opens
  // although the data inflates to 100 bytes, so opening does not hold the claim against the data
  // itself; one byte more is refused.
  uint32_t bound = layout.entries[0].compressedSize * 1032 + 1024;
  for (uint32_t claim : {bound, bound + 1}) {
    ryxpack::Patch32(packed, layout.entries[0].localHeader + kLocalUncompressed, claim);
    ryxpack::Patch32(packed, layout.entries[0].centralHeader + kCentralUncompressed, claim);
    ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"d.exe").c_str(), packed));
    ryxzip::ZIP_File bounded;
    EXPECT_EQ(bounded.Open((dir / L"d.exe").c_str(), true),
              claim == bound ? ryxzip::ZIP_OK : ryxzip::ZIP_ERR_FORMAT)
        << claim;
  }
}

// Names matched in wide characters under the code page: a double-byte name
// is never matched through a trail byte that looks like a letter.
TEST(Directory, NamesMatchCharacterByCharacter) {
  // The code page is passed in, so the double-byte cases run whatever the system's own page is.
  const struct {
    const char* stored;
    const wchar_t* wanted;
    unsigned codePage;
    bool match;
  } cases[] = {
      {"\x83\x41.txt", L"\u30A2.txt", 932, true},   // katakana A
      {"\x83\x41.txt", L"\u30C2.txt", 932, false},  // DI: its trail byte 0x61 is 'a'
      {"\x83\x61.txt", L"\u30A2.TXT", 932, false},
      {"\x82\x60.txt", L"\uFF41.TXT", 932, true},           // full-width A and a
      {"dir/\x95\x5C.txt", L"DIR/\u8868.txt", 932, true},   // trail byte 0x5C is '\'
      {"\xC9t\xE9.txt", L"\u00E9T\u00C9.TXT", 1252, true},  // accented letters fold too
      {"\xC9.txt", L"E.txt", 1252, false},
      {"stra\xDF"
       "e",
       L"STRASSE", 1252, false},  // one character is never two
      {"Setup.XML", L"setup.xml", 1252, true},
      {"setup.xml", L"setup.xm", 1252, false},
      {"a/b", L"a\\b", 1252, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ryxzip::EntryNameMatches(c.stored, c.wanted, c.codePage), c.match) << c.stored;
  }
  // Every pair of printable ASCII characters: the same answer as a byte
  // comparison without regard to case.
  for (int a = 0x20; a < 0x7F; ++a) {
    for (int b = 0x20; b < 0x7F; ++b) {
      char stored[] = {'x', static_cast<char>(a), '\0'};
      wchar_t wanted[] = {L'X', static_cast<wchar_t>(b), L'\0'};
      // Only letters fold, so other pairs that lie 0x20 apart, such as [ and {, must not match. A
      // comparison that just ignored that bit would fail here.
      bool same = std::toupper(a) == std::toupper(b);
      ASSERT_EQ(ryxzip::EntryNameMatches(stored, wanted, 1252), same) << a << " " << b;
    }
  }
}

TEST(Directory, FindEntryFoldsAccentedLetters) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", {Entry("\xC9t\xE9.txt", "1"), Entry("z.txt", "2")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // The stored bytes are read in the system's code page, and 0xC9 and 0xE9 are the two accented
  // letters in 1252. Under another page the lookups below could fail for a reason other than
  // folding.
  ASSERT_EQ(GetACP(), 1252u);
  ASSERT_NE(archive.FindEntry(L"\u00E9T\u00C9.TXT"), nullptr);
  EXPECT_STREQ(archive.FindEntry(L"\u00E9T\u00C9.TXT")->name, "\xC9t\xE9.txt");
  EXPECT_EQ(archive.FindEntry(L"ete.txt"), nullptr);
}

TEST(ContentSize, DirectoryEntriesAddNothing) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", {Entry("d/", "", 0), Entry("d/a.txt", "1234567"), Entry("e\\", "", 0),
                               Entry("f.txt", "123")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_TRUE(archive.FindEntry(L"d/")->IsDirectory());
  EXPECT_EQ(ryxzip::GetArchiveContentSize((dir / L"p.exe").c_str()), 10u);
}

TEST(ContentSize, SumsEveryEntryIn64Bits) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", ThreeEntries());
  EXPECT_EQ(ryxzip::GetArchiveContentSize((dir / L"p.exe").c_str()), 14u + 5000u + 7u);

  // Five entries that claim 1 GiB each over about 1 MiB of deflated bytes
  // apiece: a directory past 4 GiB without writing 4 GiB.
  std::vector<ryxpack::PackEntry> big;
  uint32_t seed = 1;
  for (int i = 0; i < 5; ++i) {
    // Noise, so that deflate cannot shrink it: a claim of 1 GiB needs about 1,040,447 compressed
    // bytes to stay within the 1,032-fold bound, and 1,100,000 leave some room. Repetitive text
    // would get the archive refused. The fixed seed makes each run build the same bytes.
    std::string noise(1100000, '\0');
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    ryxpack::PackEntry e = Entry("part" + std::to_string(i), noise);
    e.uncompressedSize = 0x40000000u;
    big.push_back(std::move(e));
  }
  MakePackage(dir / L"big.exe", std::move(big));
  // The sum is 5,368,709,120; kept in 32 bits it would come out as 1,073,741,824.
  EXPECT_EQ(ryxzip::GetArchiveContentSize((dir / L"big.exe").c_str()), 5ull * 0x40000000u);

  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"plain.txt").c_str(), Bytes(3000, 'z')));
  // A file that is no archive and a missing file both give 0, so a caller cannot tell them from an
  // archive without content.
  EXPECT_EQ(ryxzip::GetArchiveContentSize((dir / L"plain.txt").c_str()), 0u);
  EXPECT_EQ(ryxzip::GetArchiveContentSize((dir / L"missing.exe").c_str()), 0u);
}

}  // namespace
