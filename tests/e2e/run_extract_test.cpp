// The command-line extraction ("/extract:") of the real stub under Wine. (The
// configuration file and the registration have end-to-end tests of their
// own: config_file_e2e_test, register_e2e_test.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/run_util.h"

namespace {

using runtest::Package;
using runtest::PackageRecipe;

// The values double as expectations: the test calls this again after the run and compares content,
// date and time entry by entry, so they must not depend on anything that changes between calls.
std::vector<ryxpack::PackEntry> TreeEntries() {
  std::vector<ryxpack::PackEntry> entries(3);
  entries[0].name = "top.txt";
  entries[0].data = runtest::BytesOf("top level\r\n");
  entries[0].dosDate = (2021 - 1980) << 9 | 3 << 5 | 14;  // 2021-03-14
  // Hours sit above bit 11 and minutes above bit 5; the seconds field holds half the value, 26 for
  // 52.
  entries[0].dosTime = 9 << 11 | 26 << 5 | 26;            // 09:26:52
  entries[1].name = "deep/er/inner.bin";
  // More than 64 KiB, so the size does not fit in 16 bits.
  entries[1].data = ryxpack::Bytes(70000);
  for (size_t i = 0; i < entries[1].data.size(); ++i)
    entries[1].data[i] = static_cast<unsigned char>(i * 7);
  entries[1].dosDate = (2019 - 1980) << 9 | 12 << 5 | 31;
  entries[1].dosTime = 23 << 11 | 59 << 5 | 29;
  entries[2].name = "stored.dat";
  entries[2].method = 0;
  entries[2].data = runtest::BytesOf("as is");
  entries[2].dosDate = (2000 - 1980) << 9 | 1 << 5 | 1;
  return entries;
}

// Sets a tag but no file name, and adds the tree to the entries that BuildPackage supplies itself,
// such as setup.exe and component.xml.
Package ExtractPackage(const e2e::ScratchDir& dir) {
  PackageRecipe spec;
  spec.tag = L"extract";
  spec.extra = TreeEntries();
  return runtest::BuildPackage(dir, spec);
}

TEST(RunExtract, ExistingFolderGetsTheTreeWithTheEntriesTimes) {
  e2e::ScratchDir dir(L"ext");
  Package package = ExtractPackage(dir);
  const std::wstring target = dir.File(L"out");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto outcome = runtest::RunPackage(dir, package, L"/s /verbose_log /extract:" + target, {});
  EXPECT_EQ(outcome.exitCode, 1u);
  // An empty report means that the setup utility was not run, although setup.exe is among the
  // extracted files.
  EXPECT_TRUE(outcome.report.empty());
  for (const ryxpack::PackEntry& e : TreeEntries()) {
    std::wstring path = target + L"\\" + runtest::Wide(e.name);
    for (auto& ch : path)
      if (ch == L'/') ch = L'\\';
    std::string bytes;
    ASSERT_TRUE(e2e::ReadWholeFile(path, bytes)) << e.name;
    EXPECT_EQ(bytes, std::string(e.data.begin(), e.data.end())) << e.name;
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info));
    FILETIME local;
    WORD date = 0, time = 0;
    // DOS stamps carry local time, while ftLastWriteTime is UTC; comparing without this step would
    // be off by the machine's offset.
    FileTimeToLocalFileTime(&info.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, &date, &time);
    EXPECT_EQ(date, e.dosDate) << e.name;
    EXPECT_EQ(time, e.dosTime) << e.name;
  }
  EXPECT_TRUE(runtest::Exists(target + L"\\setup.exe"));
  EXPECT_TRUE(runtest::Exists(target + L"\\component.xml"));
  // An extract run writes no log at all.
  EXPECT_FALSE(runtest::Exists(runtest::VerboseLogPath(package)));
  EXPECT_FALSE(runtest::MainLogMentions(package));

  // The extraction's own 1, never inverted.
  const std::wstring second = dir.File(L"out2");
  ASSERT_TRUE(CreateDirectoryW(second.c_str(), nullptr));
  // Exit code 1 here and 0 for the missing folder in the next test show together that /dosretcode
  // has no effect on an extraction.
  EXPECT_EQ(runtest::RunPackage(dir, package, L"/dosretcode /extract:" + second, {}).exitCode, 1u);
  EXPECT_TRUE(runtest::Exists(second + L"\\top.txt"));
}

// Folders the extraction cannot use: nothing is written and the exit code is 0.
TEST(RunExtract, UnusableFolderExitsWithZeroAndWritesNothing) {
  e2e::ScratchDir dir(L"extbad");
  Package package = ExtractPackage(dir);
  // The folder exists so that a file written to rel under the scratch folder would be found by the
  // last check in the loop.
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"rel").c_str(), nullptr));
  const struct {
    const char* name;
    std::wstring args;
  } cases[] = {
      {"missing", L"/extract:" + dir.File(L"absent")},
      {"empty", L"/extract:"},
      {"relative", L"/extract:rel"},
      {"missing_never_inverted", L"/dosretcode /extract:" + dir.File(L"absent")},
  };
  // The cases share one package and one scratch folder, so anything written by an earlier case
  // would also fail the later ones.
  for (const auto& c : cases) {
    auto outcome = runtest::RunPackage(dir, package, c.args, {});
    EXPECT_EQ(outcome.exitCode, 0u) << c.name;
    EXPECT_FALSE(runtest::Exists(dir.File(L"absent"))) << c.name;
    EXPECT_FALSE(runtest::Exists(dir.File(L"top.txt"))) << c.name;
    EXPECT_FALSE(runtest::Exists(dir.File(L"rel\\top.txt"))) << c.name;
  }
  EXPECT_FALSE(runtest::MainLogMentions(package));
}

// A link inside the target folder named like a folder of the package (placed
// by anyone who can write to that folder): the elevated stub never writes
// behind it, and the extraction fails.
TEST(RunExtract, LinkInTheTargetFolderIsNotWrittenThrough) {
  e2e::ScratchDir dir(L"extlink");
  Package package = ExtractPackage(dir);
  const std::wstring target = dir.File(L"out");
  const std::wstring outside = dir.File(L"outside");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  // The package holds deep/er/inner.bin, so following this link would create er\inner.bin inside
  // outside.
  e2e::HostLink link(target + L"\\deep", outside);
  // Without the link the extraction would have an ordinary target, and the checks below would
  // prove nothing.
  ASSERT_TRUE(link.Made());
  auto outcome = runtest::RunPackage(dir, package, L"/extract:" + target, {});
  // One entry that cannot be written fails the whole extraction. What may remain in the target
  // folder itself is not checked.
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_FALSE(runtest::Exists(outside + L"\\er"));
  EXPECT_FALSE(runtest::Exists(outside + L"\\er\\inner.bin"));
  WIN32_FIND_DATAW found;
  // The listing also catches files under names that the two checks above do not ask for.
  HANDLE find = FindFirstFileW((outside + L"\\*").c_str(), &found);
  int names = 0;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // A folder listing can include the "." and ".." entries, which are not content and must not
      // be counted.
      if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) ++names;
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  EXPECT_EQ(names, 0);
}

}  // namespace
