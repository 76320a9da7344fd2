// Signed packages: the archive is read from the bytes before the certificate
// table alone. A second archive carried in an enlarged table (the signature
// still verifies: the table lies outside what it covers) is never taken, and
// nothing the directory names may lie in the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "e2e/e2e_util.h"
#include "ryxzip/cert_fixture.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;
using namespace ryxzip::format;
using certfixture::TableLocation;
using ryxpack::Bytes;
using ryxpack::PackLayout;

// What an attacker puts in the table: a file the real package has, with
// other content, and a setup utility of its own.
std::vector<ryxpack::PackEntry> Injected() {
  return {Entry("readme.txt", "injected readme"), Entry("setup.exe", "injected setup")};
}

std::vector<std::string> Names(const ryxzip::ZIP_File& archive) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) names.push_back(archive.GetEntry(i)->name);
  return names;
}

// The osslsigncode package of the interoperability fixtures, its table
// enlarged to carry the injected archive.
TEST(Signature, ArchiveCarriedInTheTableOfARealSignatureIsNotTaken) {
  std::wstring root = HostPath(RYX_INTEROP_DIR);
  Bytes bytes;
  ASSERT_TRUE(ryxpack::ReadWholeFile((root + L"\\signed.exe").c_str(), &bytes));
  TableLocation before;
  ASSERT_TRUE(certfixture::FindTable(bytes, &before));
  std::string error;
  ASSERT_TRUE(certfixture::CarryArchiveInTable(bytes, Injected(), &error)) << error;
  ScratchDir dir;
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"carried.exe").c_str(), bytes));

  // The injected archive is whole and readable: with the signature's
  // directory cleared the file is read as an unsigned one and gives it.
  Bytes unsignedBytes = bytes;
  ryxpack::Patch32(unsignedBytes, before.directory, 0);
  ryxpack::Patch32(unsignedBytes, before.directory + 4, 0);
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"cleared.exe").c_str(), unsignedBytes));
  ryxzip::ZIP_File cleared;
  ASSERT_EQ(cleared.Open((dir / L"cleared.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(Names(cleared), (std::vector<std::string>{"readme.txt", "setup.exe"}));

  ryxzip::ZIP_File genuine, archive;
  ASSERT_EQ(genuine.Open((root + L"\\signed.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.Open((dir / L"carried.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(Names(archive), Names(genuine));
  EXPECT_EQ(archive.FindEntry(L"setup.exe"), nullptr);
  ASSERT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ReadText(dir / L"out\\readme.txt"), ReadText(root + L"\\content\\readme.txt"));
  EXPECT_FALSE(Exists(dir / L"out\\setup.exe"));
  EXPECT_EQ(ryxzip::GetArchiveContentSize((dir / L"carried.exe").c_str()),
            ryxzip::GetArchiveContentSize((root + L"\\signed.exe").c_str()));

  // The package builder's list and verify read it the same way.
  const std::wstring ryxpack = support::SiblingProgram(L"ryxpack.exe");
  const std::wstring quoted = L"\"" + (dir / L"carried.exe") + L"\"";
  e2e::CapturedRun list = e2e::RunCapturing(ryxpack, L"list " + quoted, dir / L"list.txt");
  EXPECT_EQ(list.exitCode, 0u) << list.output;
  EXPECT_NE(list.output.find("docs/deep/note.txt"), std::string::npos) << list.output;
  EXPECT_EQ(list.output.find("setup.exe"), std::string::npos) << list.output;
  e2e::CapturedRun verify = e2e::RunCapturing(ryxpack, L"verify " + quoted, dir / L"verify.txt");
  EXPECT_EQ(verify.exitCode, 0u) << verify.output;
  EXPECT_NE(verify.output.find(std::to_string(genuine.GetEntryCount()) + " entries, 0 failed"),
            std::string::npos)
      << verify.output;
}

std::vector<ryxpack::PackEntry> ThreeEntries() {
  return {Entry("setup.xml", "<ryx_package/>"), Entry("bin/tool.exe", std::string(5000, 'x'), 0),
          Entry("readme.txt", "read me")};
}

// A package behind a program image, signed with a table the test writes;
// layout tells where its records are.
Bytes SignedPackage(PackLayout* layout, const Bytes& tableContent = Bytes(600, 0x30),
                    const std::string& comment = "") {
  ryxpack::PackOptions options;
  options.stub = certfixture::PeImage();
  options.comment = comment;
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(ryxpack::BuildPackage(ThreeEntries(), options, &bytes, layout, &error)) << error;
  certfixture::AppendTable(bytes, tableContent);
  return bytes;
}

TEST(Signature, ArchiveIsFoundBelowATableLargerThanTheSearchWindow) {
  // 70,000 bytes of table: the end record lies more than 65,535 bytes from
  // the end of the file, but just below the table.
  for (size_t commentLength = 0; commentLength < 8; ++commentLength) {
    PackLayout layout;
    // Comments of 0 to 7 bytes put the archive's end at every distance
    // from the table's 8-byte boundary.
    Bytes bytes = SignedPackage(&layout, Bytes(70000, 0x30), std::string(commentLength, 'c'));
    ScratchDir dir;
    ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK) << commentLength;
    EXPECT_EQ(archive.GetEntryCount(), 3u);
    std::string data(5000, '\0');
    ASSERT_NE(archive.FindEntry(L"bin/tool.exe"), nullptr);
    EXPECT_EQ(archive.FindEntry(L"bin/tool.exe")->ExtractToMemory(data.data(), 5000),
              ryxzip::ZIP_OK);
    EXPECT_EQ(data, std::string(5000, 'x'));
  }
}

// One change to a signed package and the code its open must give.
struct SignedCase {
  const char* what;
  std::function<void(Bytes&, const PackLayout&, const TableLocation&)> change;
  int expected;
};

void PrintTo(const SignedCase& c, std::ostream* os) { *os << c.what; }

class SignedDamage : public ::testing::TestWithParam<SignedCase> {};

TEST_P(SignedDamage, OpensOrIsRefusedWithItsCode) {
  PackLayout layout;
  Bytes bytes = SignedPackage(&layout);
  TableLocation table;
  ASSERT_TRUE(certfixture::FindTable(bytes, &table));
  ASSERT_GT(table.size, 0u);
  GetParam().change(bytes, layout, table);
  ScratchDir dir;
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
  ryxzip::ZIP_File archive;
  EXPECT_EQ(archive.Open((dir / L"p.exe").c_str(), true), GetParam().expected);
  EXPECT_EQ(archive.GetEntryCount(), GetParam().expected == ryxzip::ZIP_OK ? 3u : 0u);
}

// Copies [from, from + length) of the file into the table, at its offset 8
// (after the certificate's own header); returns where the copy landed.
uint32_t CopyIntoTable(Bytes& b, const TableLocation& t, uint32_t from, uint32_t length) {
  const uint32_t to = t.offset + 8;
  EXPECT_LE(to + length, t.offset + t.size);
  std::copy(b.begin() + from, b.begin() + from + length, b.begin() + to);
  return to;
}

uint32_t EndLength(const Bytes& b, const PackLayout& l) {
  return kEndSize + Get16(b.data() + l.endRecord + kEndCommentLength);
}

// Puts exactly these bytes between the archive's end and the table.
void SetGap(Bytes& b, const PackLayout& l, const TableLocation& t, const Bytes& gap) {
  uint32_t archiveEnd = l.endRecord + EndLength(b, l);
  b.erase(b.begin() + archiveEnd, b.begin() + t.offset);
  b.insert(b.begin() + archiveEnd, gap.begin(), gap.end());
  ryxpack::Patch32(b, t.directory, archiveEnd + static_cast<uint32_t>(gap.size()));
}

const SignedCase kSigned[] = {
    {"as signed", [](Bytes&, const PackLayout&, const TableLocation&) {}, ryxzip::ZIP_OK},
    {"table past the end of the file",
     [](Bytes& b, const PackLayout&, const TableLocation& t) {
       ryxpack::Patch32(b, t.directory, static_cast<uint32_t>(b.size()) + 8);
     },
     ryxzip::ZIP_ERR_FORMAT},
    {"table cut short",
     [](Bytes& b, const PackLayout&, const TableLocation& t) {
       ryxpack::Patch32(b, t.directory + 4, t.size + 8);
     },
     ryxzip::ZIP_ERR_FORMAT},
    {"table among the image headers",
     [](Bytes& b, const PackLayout&, const TableLocation& t) {
       ryxpack::Patch32(b, t.directory, 0x40);
     },
     ryxzip::ZIP_ERR_FORMAT},
    // A whole copy of the central directory in the table, and the end
    // record pointing at it: a directory that would read well.
    {"central directory in the table",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) {
       uint32_t copy = CopyIntoTable(b, t, l.centralDirectory, l.endRecord - l.centralDirectory);
       ryxpack::Patch32(b, l.endRecord + kEndCentralOffset, copy);
     },
     ryxzip::ZIP_ERR_FORMAT},
    {"local record and data in the table",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) {
       const ryxpack::EntryLayout& e = l.entries[2];  // setup.xml, the last in the file
       uint32_t copy =
           CopyIntoTable(b, t, e.localHeader, e.dataOffset + e.compressedSize - e.localHeader);
       ryxpack::Patch32(b, e.centralHeader + kCentralLocalOffset, copy);
     },
     ryxzip::ZIP_ERR_FORMAT},
    // The real end record damaged, a good one (whose directory lies before
    // the table) in the table: never looked at.
    {"end record in the table only",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) {
       uint32_t length = EndLength(b, l);
       CopyIntoTable(b, t, l.endRecord, length);
       ryxpack::Patch16(b, l.endRecord + kEndDiskNumber, 1);
     },
     ryxzip::ZIP_ERR_FORMAT},
    {"comment reaching into the table",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) {
       ryxpack::Patch16(b, l.endRecord + kEndCommentLength, t.offset - l.endRecord - kEndSize + 4);
     },
     ryxzip::ZIP_ERR_FORMAT},
    // Signing tools align the table with up to 7 zero bytes; anything else
    // between the archive's end and the table is not theirs.
    {"table right after the archive",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) { SetGap(b, l, t, {}); },
     ryxzip::ZIP_OK},
    {"seven zero bytes between the archive and the table",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) { SetGap(b, l, t, Bytes(7, 0)); },
     ryxzip::ZIP_OK},
    {"eight zero bytes between the archive and the table",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) { SetGap(b, l, t, Bytes(8, 0)); },
     ryxzip::ZIP_ERR_FORMAT},
    {"alignment bytes that are not zero",
     [](Bytes& b, const PackLayout& l, const TableLocation& t) {
       SetGap(b, l, t, {0, 0xEE, 0});
     },
     ryxzip::ZIP_ERR_FORMAT},
    // No signature: the table's bytes are trailing data, read as today.
    {"security directory of size 0",
     [](Bytes& b, const PackLayout&, const TableLocation& t) {
       ryxpack::Patch32(b, t.directory + 4, 0);
     },
     ryxzip::ZIP_OK},
    {"image without a security directory",
     [](Bytes& b, const PackLayout&, const TableLocation& t) {
       uint32_t count = t.directory - kImageSecurityDirectory * kImageDirectorySize -
                        kImageDirectories32 + kImageDirectoryCount32;
       ryxpack::Patch32(b, count, kImageSecurityDirectory);
     },
     ryxzip::ZIP_OK},
};

INSTANTIATE_TEST_SUITE_P(Cases, SignedDamage, ::testing::ValuesIn(kSigned),
                         [](const ::testing::TestParamInfo<SignedCase>& info) {
                           return CaseName(info.param.what);
                         });

}  // namespace
