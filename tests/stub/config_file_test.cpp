// The configuration file step: the package's prepared content written into
// the working folder, and the copy of a caller's own file.
#include <gtest/gtest.h>

#include <string>

#include "definition/ryxpkg.h"
#include "e2e/e2e_util.h"
#include "ryxzip/ryxzip.h"
#include "stub/config_file.h"
#include "stub/register_fixture.h"
#include "stub/options.h"

namespace {

using regtest::ConfigDataXml;
using regtest::DefinitionXml;
using regtest::Entry;

const std::string kContent = regtest::kConfigContent;
const std::string kStored = "stored form";

// Encrypts under the same name that Load gives to the package file and its definition.
std::string Encrypted(const std::string& plain) {
  return regtest::EncryptedConfig("pkg.exe", plain);
}

// Gives each test a scratch folder with the package at its top and the folder "work" below it.
// Load builds and opens the package, PlaceStored puts an earlier file in the way, and Write runs
// the step under test.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = scratch_.File(L"work");
    ASSERT_TRUE(CreateDirectoryW(work_.c_str(), nullptr));
  }

  // A package with this package data and, unless configEntry is null, a
  // configuration entry of that name holding data.
  void Load(const std::string& packageData, const char* configEntry, const std::string& data) {
    std::vector<ryxpack::PackEntry> entries{
        Entry("pkg.xml", DefinitionXml("pkg.exe", "drv.sys", "c:\\drv"))};
    if (!packageData.empty()) entries.push_back(Entry("ryx_data.xml", packageData));
    // With a null name the entry is left out, so the package data can name a file that the archive
    // does not hold.
    if (configEntry) entries.push_back(Entry(configEntry, data));
    path_ = scratch_.File(L"pkg.exe");
    ASSERT_TRUE(regtest::BuildPackage(path_, entries));
    ASSERT_TRUE(package_.LoadByName(path_.c_str(), L"en"));
    // The package object and the archive are opened separately and both go to the step. A test can
    // therefore exchange the archive and keep the loaded package.
    ASSERT_EQ(archive_.Open(path_.c_str(), true), ryxzip::ZIP_OK);
  }

  bool Write() {
    // The step gets no folder as an argument, so the working folder is made the current one before
    // the call.
    regtest::CurrentFolder inWork(work_);
    return WriteConfigurationFileOf(package_, archive_);
  }

  std::wstring InWork(const wchar_t* name) const { return work_ + L"\\" + name; }
  // What the extraction left in the working folder.
  void PlaceStored(const wchar_t* name) { ASSERT_TRUE(e2e::WriteWholeFile(InWork(name), kStored)); }

  e2e::ScratchDir scratch_{L"config"};
  std::wstring work_, path_;
  RyxPkg package_;
  ryxzip::ZIP_File archive_;
};

TEST_F(ConfigFileTest, PlainContentIsWritten) {
  Load(ConfigDataXml("cfgui.exe", "site.ini", nullptr), "site.ini", kContent);
  // The stored form is there first, so the test passes only if the step replaces it with the
  // content.
  PlaceStored(L"site.ini");
  EXPECT_TRUE(Write());
  EXPECT_EQ(regtest::ReadText(InWork(L"site.ini")), kContent);
}

TEST_F(ConfigFileTest, EncryptedContentIsWrittenDecrypted) {
  Load(ConfigDataXml("cfgui.exe", "site.ini", "1"), "site.ini", Encrypted(kContent));
  PlaceStored(L"site.ini");
  EXPECT_TRUE(Write());
  // The encryptor filled the last block with blanks; they stay.
  EXPECT_EQ(regtest::ReadText(InWork(L"site.ini")), kContent + "  ");
}

TEST_F(ConfigFileTest, EmptyContentGivesAnEmptyFile) {
  Load(ConfigDataXml("cfgui.exe", "site.ini", nullptr), "site.ini", "");
  PlaceStored(L"site.ini");
  // An entry of zero bytes is still content: the stored form must go and an empty file must
  // remain. The existence check rules out that the file was merely deleted.
  EXPECT_TRUE(Write());
  EXPECT_TRUE(regtest::FileExists(InWork(L"site.ini")));
  EXPECT_EQ(regtest::ReadText(InWork(L"site.ini")), "");
}

// Cases where nothing is written and the run goes on.
struct NothingCase {
  const char* what;
  std::string packageData;
  const char* entry;  // configuration entry in the archive, or none
};

class NothingWrittenTest : public ConfigFileTest,
                           public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingWrittenTest, KeepsWhatIsThere) {
  const NothingCase& c = GetParam();
  Load(c.packageData, c.entry, kContent);
  PlaceStored(L"site.ini");
  // Having nothing to write counts as success. The untouched stored form shows that the file was
  // neither truncated nor rewritten.
  EXPECT_TRUE(Write());
  EXPECT_EQ(regtest::ReadText(InWork(L"site.ini")), kStored);
}

// Each case lacks one thing the step needs: the package data, a configuration in it, the program
// that edits it, the file name, or the archive entry. In the last case the null entry makes Load
// leave site.ini out.
INSTANTIATE_TEST_SUITE_P(
    Config, NothingWrittenTest,
    ::testing::Values(NothingCase{"no_package_data", "", "site.ini"},
                      NothingCase{"no_configuration",
                                  "<ryx_pkg_data><virtualization allow=\"1\"/></ryx_pkg_data>",
                                  "site.ini"},
                      NothingCase{"config_file_but_no_ui",
                                  ConfigDataXml(nullptr, "site.ini", nullptr), "site.ini"},
                      NothingCase{"ui_but_no_config_file",
                                  ConfigDataXml("cfgui.exe", nullptr, nullptr), "site.ini"},
                      NothingCase{"entry_not_in_archive",
                                  ConfigDataXml("cfgui.exe", "site.ini", nullptr), nullptr}),
    [](const ::testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.what); });

TEST_F(ConfigFileTest, ContentThatIsNoByteArrayFails) {
  // The package names a configuration entry its archive lacks, so no
  // content was prepared; the archive asked holds an entry of that name.
  Load(ConfigDataXml("cfgui.exe", "site.ini", nullptr), nullptr, "");
  // Makes sure the later failure comes from missing prepared content and not from a package that
  // loaded it after all.
  ASSERT_EQ(package_.GetConfigData().vt, VT_EMPTY);
  archive_.Close();
  const std::wstring other = scratch_.File(L"other.exe");
  // The capitals differ from the package data's site.ini on purpose. The name has to match
  // regardless of case, since an entry that is not found would make the step return true, as in
  // entry_not_in_archive.
  ASSERT_TRUE(regtest::BuildPackage(other, {Entry("SITE.INI", kContent)}));
  ASSERT_EQ(archive_.Open(other.c_str(), true), ryxzip::ZIP_OK);
  PlaceStored(L"site.ini");
  EXPECT_FALSE(Write());
  EXPECT_EQ(regtest::ReadText(InWork(L"site.ini")), kStored);
}

TEST_F(ConfigFileTest, FileThatCannotBeCreatedFails) {
  Load(ConfigDataXml("cfgui.exe", "site.ini", nullptr), "site.ini", kContent);
  ASSERT_TRUE(CreateDirectoryW(InWork(L"site.ini").c_str(), nullptr));  // a folder in the way
  EXPECT_FALSE(Write());
}

TEST_F(ConfigFileTest, NameReachingOutOfTheFolderFails) {
  // The archive does hold an entry of this name, so the failure is about the path. From "work" it
  // would lead to the scratch folder itself, which is where the last check looks.
  Load(ConfigDataXml("cfgui.exe", "..\\outside.ini", nullptr), "..\\outside.ini", kContent);
  EXPECT_FALSE(Write());
  EXPECT_FALSE(regtest::FileExists(scratch_.File(L"outside.ini")));
}

TEST_F(ConfigFileTest, OnlyThePackageGivenIsUsed) {
  Load(ConfigDataXml("cfgui.exe", "site.ini", nullptr), "site.ini", kContent);
  // An empty package names no configuration, whatever this test loaded.
  const RyxPkg empty;
  const ryxzip::ZIP_File closed;
  regtest::CurrentFolder inWork(work_);
  EXPECT_TRUE(WriteConfigurationFileOf(empty, closed));
  EXPECT_FALSE(regtest::FileExists(InWork(L"site.ini")));
}

// The copy of a caller's own configuration file.
struct CopyCase {
  const char* what;
  const wchar_t* source;  // relative to the scratch folder
  const wchar_t* folder;  // relative to the scratch folder; a trailing "\" stays
  bool copied;
  const wchar_t* target;  // relative to the scratch folder; null: empty
};

class CopyTest : public ::testing::TestWithParam<CopyCase> {
 protected:
  // Creates "cfg" and "work" but not "gone", which the missing_folder case needs to be absent.
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(scratch_.File(L"cfg").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(scratch_.File(L"work").c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteWholeFile(scratch_.File(L"cfg\\site.ini"), kContent));
  }
  e2e::ScratchDir scratch_{L"cfgcopy"};
};

TEST_P(CopyTest, CopiesIntoTheFolder) {
  const CopyCase& c = GetParam();
  ASSERT_TRUE(e2e::WriteWholeFile(scratch_.File(L"work\\site.ini"), kStored));
  const std::wstring source = scratch_.File(c.source);
  const std::wstring folder = scratch_.File(c.folder);
  // Filled with text beforehand, so a call that leaves the buffer alone is noticed.
  wchar_t target[MAX_PATH + 1] = L"junk";
  EXPECT_EQ(CopyConfigFileInto(source.c_str(), folder.c_str(), target, MAX_PATH + 1), c.copied);
  // The target path is filled in even when the copy itself fails: missing_source still gives
  // work\none.ini. A null in the case would stand for an empty buffer.
  EXPECT_EQ(std::wstring(target), c.target ? scratch_.File(c.target) : L"");
  if (c.copied) {
    EXPECT_EQ(regtest::ReadText(target), kContent);
  }
}

// The file name is what follows the last separator of either kind, so cfg/site.ini gives site.ini.
// A folder that already ends in a backslash does not get a second one.
INSTANTIATE_TEST_SUITE_P(
    Config, CopyTest,
    ::testing::Values(
        CopyCase{"replaces_a_file", L"cfg\\site.ini", L"work", true, L"work\\site.ini"},
        CopyCase{"folder_with_backslash", L"cfg\\site.ini", L"work\\", true, L"work\\site.ini"},
        CopyCase{"slash_separates_too", L"cfg/site.ini", L"work", true, L"work\\site.ini"},
        CopyCase{"missing_source", L"cfg\\none.ini", L"work", false, L"work\\none.ini"},
        CopyCase{"missing_folder", L"cfg\\site.ini", L"gone", false, L"gone\\site.ini"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.what); });

TEST(ConfigCopy, TargetThatDoesNotFitIsRefused) {
  e2e::ScratchDir scratch(L"cfglong");
  const std::wstring source = scratch.File(L"site.ini");
  ASSERT_TRUE(e2e::WriteWholeFile(source, kContent));
  // The folder has 3 + 250 = 253 characters. With a backslash and the 8 of site.ini the target has
  // 262, while a buffer of MAX_PATH + 1 = 261 holds 260 and the terminator.
  const std::wstring folder = L"C:\\" + std::wstring(250, L'f');
  wchar_t target[MAX_PATH + 1] = L"junk";
  EXPECT_FALSE(CopyConfigFileInto(source.c_str(), folder.c_str(), target, MAX_PATH + 1));
  EXPECT_STREQ(target, L"");
  // Too small for the file name alone, which needs 8 characters and a terminator. The refusal must
  // leave an empty string and not a cut path.
  wchar_t small[8] = L"junk";
  EXPECT_FALSE(CopyConfigFileInto(source.c_str(), scratch.Path().c_str(), small, 8));
  EXPECT_STREQ(small, L"");
}

TEST(ConfigCopy, OwnFileComesFromTheOptions) {
  e2e::ScratchDir scratch(L"cfgown");
  const std::wstring source = scratch.File(L"own.cfg");
  ASSERT_TRUE(e2e::WriteWholeFile(source, kContent));
  RunOptions options;
  wcscpy_s(options.configFile, source.c_str());
  options.hasConfigFile = true;
  wchar_t target[MAX_PATH + 1];
  ASSERT_TRUE(CreateDirectoryW(scratch.File(L"work").c_str(), nullptr));
  EXPECT_TRUE(
      CopyConfigFileInto(options.configFile, scratch.File(L"work").c_str(), target, MAX_PATH + 1));
  EXPECT_EQ(std::wstring(target), scratch.File(L"work\\own.cfg"));
  EXPECT_EQ(regtest::ReadText(target), kContent);
}

}  // namespace
