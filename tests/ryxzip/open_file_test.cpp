// The archive of a file the caller opened: read through its handle, it is
// that file's archive whatever stands at the file's name later, for the
// directory, the entry data, the content size and every worker of ExtractAll.
#include <gtest/gtest.h>

#include "ryxzip/extract_pool.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"
#include "win/win.h"

namespace {

using namespace ziptest;

// Entries enough for every worker to have several; stored and deflated.
std::vector<ryxpack::PackEntry> Entries(const std::string& content, size_t count) {
  std::vector<ryxpack::PackEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    while (text.size() < 3000 + i * 101) text += content + " " + std::to_string(i) + "\n";
    entries.push_back(Entry("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt", text,
                            i % 2 ? 8 : 0));
  }
  return entries;
}

std::string DataOf(const ryxzip::ZIP_FileEntry& entry) {
  std::string data(entry.uncompressedSize, '\0');
  if (!data.empty()) {
    EXPECT_EQ(entry.ExtractToMemory(data.data(), entry.uncompressedSize), 0);
  }
  return data;
}

// Opened the way a caller that lets the name go on would: renames allowed.
HANDLE OpenRenamable(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

TEST(OpenFile, ReadsWhatTheOpenByPathReads) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.comment = "the comment";
  MakePackage(dir / L"p.exe", Entries("text", 12), options);
  ryxzip::ZIP_File byPath;
  ASSERT_EQ(byPath.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);

  ryxzip::ZIP_File byHandle;
  {
    win::Handle file(OpenRenamable(dir / L"p.exe"));
    ASSERT_TRUE(file);
    ASSERT_EQ(byHandle.Open(file.Get()), ryxzip::ZIP_OK);
  }  // the archive keeps a handle of its own
  ASSERT_TRUE(byHandle.IsOpen());
  EXPECT_STREQ(byHandle.GetComment(), "the comment");
  ASSERT_EQ(byHandle.GetEntryCount(), byPath.GetEntryCount());
  for (uint32_t i = 0; i < byPath.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry& a = *byPath.GetEntry(i);
    const ryxzip::ZIP_FileEntry& b = *byHandle.GetEntry(i);
    EXPECT_STREQ(a.name, b.name);
    ASSERT_NE(b.wideName, nullptr) << a.name;
    EXPECT_STREQ(a.wideName, b.wideName);
    EXPECT_EQ(a.dataOffset, b.dataOffset);
    EXPECT_EQ(DataOf(a), DataOf(b)) << a.name;
  }
  EXPECT_EQ(ryxzip::GetArchiveContentSize(byHandle.GetFile()),
            ryxzip::GetArchiveContentSize((dir / L"p.exe").c_str()));
}

TEST(OpenFile, RefusesWhatHoldsNoArchive) {
  ScratchDir dir;
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"plain.txt").c_str(), ryxpack::Bytes(3000, 'z')));
  win::Handle file(OpenRenamable(dir / L"plain.txt"));
  ASSERT_TRUE(file);
  ryxzip::ZIP_File archive;
  EXPECT_NE(archive.Open(file.Get()), ryxzip::ZIP_OK);
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(archive.GetEntryCount(), 0u);
  EXPECT_EQ(archive.Open(INVALID_HANDLE_VALUE), ryxzip::ZIP_ERR_PARAM);
  EXPECT_EQ(ryxzip::GetArchiveContentSize(file.Get()), 0u);
}

struct SwapCase {
  const char* what;
  uint32_t workers;  // 1: on the calling thread alone
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.what; }

class OpenFileSwapped : public ::testing::TestWithParam<SwapCase> {};

// The package is renamed away after its directory was read and another one
// (the same names, other content and sizes) put at its name: the extraction,
// by the workers too, writes the content of the file the directory came from.
TEST_P(OpenFileSwapped, ExtractionReadsTheFileTheDirectoryCameFrom) {
  const SwapCase& c = GetParam();
  ScratchDir dir;
  const std::wstring path = dir / L"p.exe";
  MakePackage(path, Entries("genuine", 40));
  const uint64_t genuineSize = ryxzip::GetArchiveContentSize(path.c_str());

  ryxzip::ZIP_File archive;
  {
    win::Handle file(OpenRenamable(path));
    ASSERT_TRUE(file);
    ASSERT_EQ(archive.Open(file.Get()), ryxzip::ZIP_OK);
  }
  ASSERT_TRUE(MoveFileExW(path.c_str(), (dir / L"p.old").c_str(), 0)) << GetLastError();
  MakePackage(path, Entries("forged, and longer", 40));
  ASSERT_NE(ryxzip::GetArchiveContentSize(path.c_str()), genuineSize);

  EXPECT_EQ(ryxzip::GetArchiveContentSize(archive.GetFile()), genuineSize);
  ryxzip::SetExtractionWorkers(c.workers);
  const int result = archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr);
  ryxzip::SetExtractionWorkers(0);
  ASSERT_EQ(result, ryxzip::ZIP_OK);
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry& entry = *archive.GetEntry(i);
    std::wstring name = Widen(entry.name);
    for (wchar_t& ch : name) {
      if (ch == L'/') ch = L'\\';
    }
    EXPECT_EQ(ReadText(dir / (L"out\\" + name)), DataOf(entry)) << entry.name;
    EXPECT_NE(DataOf(entry).find("genuine"), std::string::npos) << entry.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Archive, OpenFileSwapped,
                         ::testing::Values(SwapCase{"one by one", 1}, SwapCase{"five workers", 5}),
                         [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
