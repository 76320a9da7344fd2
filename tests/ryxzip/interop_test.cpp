// Archives written by other real tools behind a program image (made at build
// time by make-interop.sh): Info-ZIP zip adjusted with zip -A, Python's
// zipfile appending after an image, and a package signed with osslsigncode.
#include <gtest/gtest.h>

#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;

// Paths relative to the content folder, in Windows form; the same list serves the archive lookup
// and both sides of the file comparison.
const wchar_t* const kFiles[] = {L"readme.txt", L"random.bin", L"empty.txt", L"docs\\guide.txt",
                                 L"docs\\deep\\note.txt"};

class Interop : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(Interop, OpensAndExtractsEveryFile) {
  std::wstring root = HostPath(RYX_INTEROP_DIR);
  std::wstring package = root + L"\\" + GetParam();
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open(package.c_str(), true), ryxzip::ZIP_OK) << package;
  for (const wchar_t* file : kFiles) {
    std::wstring name = file;
    // Entry names are looked up with forward slashes, so docs\deep\note.txt becomes
    // docs/deep/note.txt.
    for (wchar_t& c : name) c = c == L'\\' ? L'/' : c;
    EXPECT_NE(archive.FindEntry(name.c_str()), nullptr) << name;
  }
  ScratchDir dir;
  ASSERT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  for (const wchar_t* file : kFiles) {
    std::string expected = ReadText(root + L"\\content\\" + file);
    // Without this check, a file unreadable on both sides would compare equal and pass.
    ASSERT_NE(expected, "<unreadable>") << file;
    EXPECT_EQ(ReadText(dir / (std::wstring(L"out\\") + file)), expected) << file;
  }
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* e = archive.GetEntry(i);
    if (e->IsDirectory()) continue;
    // For empty.txt this is a buffer of length zero, and extraction must still report success.
    std::string memory(e->uncompressedSize, '\0');
    EXPECT_EQ(e->ExtractToMemory(memory.data(), e->uncompressedSize), ryxzip::ZIP_OK) << e->name;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Interop,
                         ::testing::Values(L"infozip.exe", L"python.exe", L"signed.exe"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           std::string name;
                           // GoogleTest allows no dot in a test name, so infozip.exe becomes
                           // infozip.
                           for (const wchar_t* c = info.param; *c && *c != L'.'; ++c)
                             name += char(*c);
                           return name;
                         });

TEST(Interop, SignatureBlockLiesAfterTheArchive) {
  std::wstring root = HostPath(RYX_INTEROP_DIR);
  ryxpack::Bytes signedBytes, unsignedBytes;
  ASSERT_TRUE(ryxpack::ReadWholeFile((root + L"\\signed.exe").c_str(), &signedBytes));
  ASSERT_TRUE(ryxpack::ReadWholeFile((root + L"\\infozip.exe").c_str(), &unsignedBytes));
  // The PE certificate table entry (data directory 4) gives a file offset.
  uint32_t pe = ryxzip::format::Get32(signedBytes.data() + 0x3C);
  // The optional header follows the 4-byte PE signature and the 20-byte COFF header.
  uint32_t optional = pe + 24;
  ASSERT_EQ(ryxzip::format::Get16(signedBytes.data() + optional), 0x10Bu);  // PE32
  // In PE32 the data directories start at offset 96 and take 8 bytes each, so entry 4 is at 128.
  // PE32+ starts them at 112, which is why the magic is asserted first.
  uint32_t certificates = ryxzip::format::Get32(signedBytes.data() + optional + 96 + 4 * 8);
  // The block must start at or past the end of the unsigned package, and the file must go on
  // beyond that start.
  EXPECT_GE(certificates, unsignedBytes.size());
  EXPECT_GT(signedBytes.size(), certificates);
  // Equal sizes show that the signature is not counted as archive content.
  EXPECT_EQ(ryxzip::GetArchiveContentSize((root + L"\\signed.exe").c_str()),
            ryxzip::GetArchiveContentSize((root + L"\\infozip.exe").c_str()));
}

}  // namespace
