// Entry names read in the system's ANSI code page, under code pages 932,
// 936 and 1252: ctest runs this program three times, under LC_ALL of
// ja_JP.UTF-8, zh_CN.UTF-8 and en_US.UTF-8. The byte 0x5C ('\') is the
// second half of a double-byte character in 932 and 936 ("\x95\x5C" is 表
// in 932 and 昞 in 936) and a separator in 1252. Every name is read once,
// in that code page, also when the thread's locale has another one. The
// files are real: each test looks for them by their wide names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "ryxzip/extract_pool.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;

struct Page {
  unsigned codePage;
  const wchar_t* table;      // "\x95\x5C" read in it
  const wchar_t* katakanaA;  // "\x83\x41" read in it
  LCID otherLocale;          // a locale whose ANSI code page is another one
};

const Page* ThisPage() {
  static const Page pages[] = {{932, L"\u8868", L"\u30A2", 0x0409},
                               {936, L"\u661E", L"\u50BE", 0x0409},
                               {1252, L"\u2022\\", L"\u0192A", 0x0411}};
  for (const Page& page : pages) {
    if (page.codePage == GetACP()) return &page;
  }
  return nullptr;
}

// Wine names host files in the Linux locale's character set; without that
// locale (only C.UTF-8 on a fresh Debian) no non-ASCII name can be made,
// and these tests would test nothing.
class CodePageNames : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = ThisPage();
    ASSERT_NE(page_, nullptr) << "code page " << GetACP()
                              << ": run through ctest, which sets LC_ALL";
    std::wstring probe = dir_ / (std::wstring(L"probe") + page_->katakanaA);
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE)
        << "no file with a non-ASCII name can be made: the Linux locale of LC_ALL is missing "
           "(scripts/bootstrap.sh generates it)";
    CloseHandle(file);
    ASSERT_EQ(ListTree(dir_.Path()),
              std::vector<std::wstring>{L"probe" + std::wstring(page_->katakanaA)});
    ASSERT_TRUE(DeleteFileW(probe.c_str()));
  }
  void TearDown() override { ryxzip::SetExtractionWorkers(0); }

  // The name as it stands in the folder: the reading without a folder's
  // final separator.
  static std::wstring Leaf(std::wstring reading) {
    if (!reading.empty() && reading.back() == L'\\') reading.pop_back();
    return reading;
  }

  const Page* page_ = nullptr;
  ScratchDir dir_;
};

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty entry whose last byte is 0x5C, as `ryxpack build --store` writes
// a file so named: a file where 0x5C ends a character, a folder where it is
// the separator. One by one and with workers alike.
TEST_F(CodePageNames, AnEmptyEntryEndingInByte5CIsWhatItsReadingSays) {
  ryxpack::PackOptions unsorted;
  unsorted.sortByName = false;
  MakePackage(
      dir_ / L"p.exe",
      {Entry("f\x95\x5C", "", 0), Entry("a.txt", "a"), Entry("b.txt", "b"), Entry("c.txt", "c")},
      unsorted);
  const std::wstring reading = std::wstring(L"f") + page_->table;
  const bool folder = reading.back() == L'\\';
  for (uint32_t workers : {1u, 8u}) {
    std::wstring out = dir_ / (L"out" + std::to_wstring(workers));
    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open((dir_ / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
    ASSERT_EQ(archive.GetEntry(0)->IsDirectory(), folder);
    EXPECT_STREQ(archive.GetEntry(0)->wideName, reading.c_str());
    ryxzip::SetExtractionWorkers(workers);
    ASSERT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
    std::vector<std::wstring> names{L"a.txt", L"b.txt", L"c.txt", Leaf(reading)};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListTree(out), names);
    std::wstring made = out + L"\\" + Leaf(reading);
    EXPECT_EQ(IsFolder(made), folder);
    if (!folder) {
      EXPECT_EQ(FileSize(made), 0);
    }
  }
}

// The builder's own output from a folder holding such names, stored and
// with folder entries (as `ryxpack build --store` writes it), extracts to
// the same files. (In 1252 no character's bytes end in 0x5C.)
TEST_F(CodePageNames, TheBuildersPackageOfTrailByteNamesExtractsAsItWasBuilt) {
  if (page_->codePage == 1252) GTEST_SKIP() << "no character of 1252 ends in byte 0x5C";
  const std::wstring table = page_->table;
  const std::wstring in = dir_ / L"in";
  ASSERT_TRUE(CreateDirectoryW(in.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((in + L"\\" + table).c_str(), nullptr));
  ASSERT_TRUE(ryxpack::WriteWholeFile((in + L"\\f" + table).c_str(), ryxpack::Bytes{}));
  ASSERT_TRUE(
      ryxpack::WriteWholeFile((in + L"\\" + table + L"\\g" + table).c_str(), ryxpack::Bytes{'g'}));
  ryxpack::CollectOptions collect;
  collect.method = 0;
  collect.directoryEntries = true;
  std::vector<ryxpack::PackEntry> entries;
  std::string error;
  ASSERT_TRUE(ryxpack::CollectEntries({in}, collect, &entries, &error)) << error;
  MakePackage(dir_ / L"p.exe", entries);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir_ / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.ExtractAll((dir_ / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ListTree(dir_ / L"out"), ListTree(in));
  EXPECT_FALSE(IsFolder(dir_ / (L"out\\f" + table)));
  EXPECT_EQ(ReadText(dir_ / (L"out\\" + table + L"\\g" + table)), "g");
}

// With data, such an entry is a file in 932 and 936; in 1252 it is data
// under a folder's name, and the archive is refused.
TEST_F(CodePageNames, DataUnderAnEntryEndingInByte5C) {
  ryxpack::PackOptions options;
  options.checkNames = false;  // in 1252 the builder refuses it as well
  MakePackage(dir_ / L"p.exe", {Entry("g\x95\x5C", "data"), Entry("a.txt", "a")}, options);
  const std::wstring reading = std::wstring(L"g") + page_->table;
  ryxzip::ZIP_File archive;
  if (reading.back() == L'\\') {
    EXPECT_EQ(archive.Open((dir_ / L"p.exe").c_str(), true), ryxzip::ZIP_ERR_FORMAT);
    return;
  }
  ASSERT_EQ(archive.Open((dir_ / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.ExtractAll((dir_ / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ReadText(dir_ / (L"out\\" + reading)), "data");
  EXPECT_NE(archive.FindEntry(reading.c_str()), nullptr);
}

// A folder whose name ends in byte 0x5C: in 1252 the name reads "•\/x.txt",
// a name in a second spelling of "•\x.txt", and is refused before anything
// of it is written.
TEST_F(CodePageNames, AFolderNamedWithTrailByte5C) {
  ryxpack::PackOptions options;
  options.checkNames = false;  // in 1252 the builder refuses it as well
  MakePackage(dir_ / L"p.exe", {Entry("\x95\x5C/x.txt", "x")}, options);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir_ / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  const std::wstring folder = page_->table;
  if (folder.back() == L'\\') {
    EXPECT_EQ(archive.ExtractAll((dir_ / L"out").c_str(), nullptr, nullptr),
              ryxzip::ZIP_ERR_FORMAT);
    EXPECT_EQ(ListTree(dir_ / L"out"), std::vector<std::wstring>{});
    return;
  }
  ASSERT_EQ(archive.ExtractAll((dir_ / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ListTree(dir_ / L"out"), (std::vector<std::wstring>{folder, folder + L"\\x.txt"}));
  EXPECT_EQ(ReadText(dir_ / (L"out\\" + folder + L"\\x.txt")), "x");
}

// The thread's locale (the user's, on Windows) with another code page than
// the system's: the names are still read in the system's, once.
class OtherThreadLocale : public CodePageNames {
 protected:
  void SetUp() override {
    CodePageNames::SetUp();
    if (HasFatalFailure()) return;
    saved_ = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(page_->otherLocale));
    // The two readings differ, or this would test nothing.
    wchar_t system[8] = {}, thread[8] = {};
    MultiByteToWideChar(CP_ACP, 0, "\x83\x41", -1, system, 8);
    MultiByteToWideChar(CP_THREAD_ACP, 0, "\x83\x41", -1, thread, 8);
    ASSERT_STREQ(system, page_->katakanaA);
    ASSERT_STRNE(thread, system) << "the thread's code page did not change";
  }
  void TearDown() override {
    SetThreadLocale(saved_);
    CodePageNames::TearDown();
  }
  LCID saved_ = 0;
};

TEST_F(OtherThreadLocale, NamesAreReadInTheSystemsCodePage) {
  MakePackage(dir_ / L"p.exe",
              {Entry("\x83\x41.txt", "a"), Entry("sub/\x83\x41/b.txt", "b"), Entry("c.txt", "c")});
  const std::wstring ka = page_->katakanaA;
  for (uint32_t workers : {1u, 8u}) {
    std::wstring out = dir_ / (L"out" + std::to_wstring(workers));
    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open((dir_ / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
    ryxzip::SetExtractionWorkers(workers);
    ASSERT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
    std::vector<std::wstring> names{ka + L".txt", L"c.txt", L"sub", L"sub\\" + ka,
                                    L"sub\\" + ka + L"\\b.txt"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListTree(out), names);
    EXPECT_EQ(ReadText(out + L"\\sub\\" + ka + L"\\b.txt"), "b");
    const ryxzip::ZIP_FileEntry* found = archive.FindEntry((L"SUB/" + ka + L"/b.txt").c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "sub/\x83\x41/b.txt");
  }
}

// A link planted below the target folder: every way of extracting refuses
// the entry behind it and nothing appears where the link points.
TEST_F(OtherThreadLocale, NothingIsWrittenThroughALinkBelowTheTarget) {
  MakePackage(dir_ / L"p.exe", {Entry("a.txt", "a"), Entry("docs/\x83\x41.txt", "x"),
                                Entry("b.txt", "b"), Entry("c.txt", "c")});
  std::wstring outside = dir_ / L"outside";
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  for (uint32_t workers : {1u, 8u}) {
    std::wstring out = dir_ / (L"out" + std::to_wstring(workers));
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    e2e::HostLink link(out + L"\\docs", outside);
    ASSERT_TRUE(link.Made());
    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open((dir_ / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
    ryxzip::SetExtractionWorkers(workers);
    EXPECT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), ryxzip::ZIP_ERR_CREATE);
    const ryxzip::ZIP_FileEntry* entry =
        archive.FindEntry((L"docs/" + std::wstring(page_->katakanaA) + L".txt").c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ExtractToFile((out + L"\\" + entry->wideName).c_str(), false),
              ryxzip::ZIP_ERR_CREATE);

    EXPECT_EQ(ListTree(outside), std::vector<std::wstring>{});
  }
}

}  // namespace
