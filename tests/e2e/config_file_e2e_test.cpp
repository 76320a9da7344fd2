// The configuration file the setup utility finds beside it after a silent
// install of the real stub.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/register_run.h"
#include "stub/register_fixture.h"
#include "uidriver/uidriver.h"

namespace {

using regrun::InstalledPackage;
using regtest::ConfigDataXml;
using regtest::Entry;

const std::string kContent = regtest::kConfigContent;
const std::string kOwn = "[site]\r\nserver=own\r\n";

std::string Encrypted(const InstalledPackage& package, const std::string& plain) {
  return regtest::EncryptedConfig(package.FileName(), plain);
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

struct SeenCase {
  const char* what;
  bool configUi;
  bool encrypted;
  const char* ownFile;  // "/config_file" names this file in the scratch folder; null: no option
  bool ownExists;
  const char* seen;  // "plain", "stored", "own"
};

class ConfigSeenTest : public ::testing::TestWithParam<SeenCase> {};

TEST_P(ConfigSeenTest, SetupUtilityFindsTheRightBytes) {
  const SeenCase& c = GetParam();
  InstalledPackage package(L"cfg");
  const std::string stored = c.encrypted ? Encrypted(package, kContent) : kContent;
  ASSERT_TRUE(package.Build(ConfigDataXml(c.configUi ? "cfgui.exe" : nullptr, "site.ini",
                                          c.encrypted ? "1" : nullptr, true),
                            {Entry("site.ini", stored)}));
  std::wstring args = L"/s /verbose_log";
  std::wstring own;
  if (c.ownFile) {
    own = package.Scratch().File(std::wstring(c.ownFile, c.ownFile + strlen(c.ownFile)));
    if (c.ownExists) {
      ASSERT_TRUE(e2e::WriteWholeFile(own, kOwn));
    }
    args += L" /config_file " + Quoted(own);
  }
  DWORD code = 0xFFFF;
  ASSERT_TRUE(package.Install(args, 1, &code, "site.ini"));
  EXPECT_EQ(code, 1u);

  const std::string seen = c.seen;
  // The decrypted content keeps the blanks that filled its last block.
  const std::string expected = seen == "own"      ? kOwn
                               : seen == "stored" ? stored
                                                  : kContent + (c.encrypted ? "  " : "");
  EXPECT_EQ(package.ConfigSeen(), expected);

  const std::string log = package.VerboseLog();
  if (c.ownFile && c.ownExists) {
    // The copy replaces the package's file; its outcome is a log line.
    EXPECT_TRUE(std::regex_search(
        log, std::regex(
                 R"(Copy CFG file\.\.\. \r\nCopy CFG file returncode\[1\] copyFileName\[)" +
                 std::regex_replace(regtest::Narrow(own), std::regex(R"([\\.\[\]()])"), R"(\$&)") +
                 R"(\] newPath\[[^\]]*\\site\.ini\]\n)")))
        << log;
  } else {
    EXPECT_NE(log.find("Extracting configuration file... Done.\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Copy CFG file"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConfigE2E, ConfigSeenTest,
    ::testing::Values(SeenCase{"plain", true, false, nullptr, false, "plain"},
                      SeenCase{"encrypted", true, true, nullptr, false, "plain"},
                      SeenCase{"no_config_ui_keeps_stored_form", false, true, nullptr, false,
                               "stored"},
                      SeenCase{"own_file_copied", true, true, "site.ini", true, "own"},
                      SeenCase{"own_file_missing", true, true, "site.ini", false, "plain"}),
    [](const ::testing::TestParamInfo<SeenCase>& info) { return std::string(info.param.what); });

// A configuration file that cannot be written: the package data names a
// folder of the archive, so the extraction leaves a folder where the file
// would go. (A read-only file would not do: Wine lets an administrator
// replace it.)
class ConfigWriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(package_.Build(ConfigDataXml("cfgui.exe", "site.d/", nullptr, true),
                               {Entry("site.d/", ""), Entry("site.d/inner.ini", kContent)}));
    work_ = package_.Scratch().File(L"work\\inner");
  }
  InstalledPackage package_{L"cfgfail"};
  std::wstring work_;
};

TEST_F(ConfigWriteFailure, SilentRunStopsAndRemovesTheWorkingFolder) {
  DWORD code = 0xFFFF;
  ASSERT_TRUE(package_.Install(L"/s /verbose_log /instpath:" + Quoted(work_), 1, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(package_.ConfigSeen(), "<no report>");  // the setup utility never ran
  EXPECT_EQ(GetFileAttributesW(work_.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::string log = package_.VerboseLog();
  EXPECT_NE(log.find("Extracting configuration file... Failed!\r\n"), std::string::npos) << log;
  // A folder stands where the file would go.
  EXPECT_NE(log.find("    - The configuration file could not be written as [site.d/]: Windows "
                     "error 5.\r\n"),
            std::string::npos)
      << log;
  const std::string main = regtest::ReadText(L"C:\\ryxsystem\\log\\ryxsetup.log");
  const size_t header = main.rfind(package_.FileName());
  ASSERT_NE(header, std::string::npos);
  EXPECT_NE(
      main.find("**ERROR** - Brelmont Package Setup was unable to extract the configuration file "
                "properly.  Installation will not continue.\r\n",
                header),
      std::string::npos);
}

TEST_F(ConfigWriteFailure, NoPromptRunShowsMessage1005) {
  std::vector<std::wstring> env{L"RYX_SETUP_REPORT=" +
                                package_.Scratch().File(L"setup-report.txt")};
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(package_.Path(), L"/noprompt /instpath:" + Quoted(work_), L"", env));
  const std::wstring expected =
      L"Brelmont Package Setup was unable to extract the package properly.  Installation will not "
      L"continue.";
  HWND box = nullptr;
  for (int i = 0; i < 300 && !box; ++i) {
    HWND candidate = uidriver::WaitForWindow(L"Brelmont Package Setup", 200, stub.Id(), L"#32770");
    if (candidate && uidriver::MessageBoxText(candidate) == expected) box = candidate;
  }
  ASSERT_TRUE(box) << "no message 1005";
  EXPECT_TRUE(uidriver::Click(box, IDOK));
  DWORD code = 0xFFFF;
  if (!stub.Wait(30000, code)) stub.Kill();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(GetFileAttributesW(work_.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

namespace {

// A command-line extraction loads no package data, so the package's file
// keeps its stored form; a caller's own file is copied over it.
TEST(ConfigE2E, ExtractionCopiesTheOwnFileToo) {
  InstalledPackage package(L"cfgx");
  const std::string stored = Encrypted(package, kContent);
  ASSERT_TRUE(package.Build(ConfigDataXml("cfgui.exe", "site.ini", "1", true),
                            {Entry("site.ini", stored), Entry("other.ini", kContent)}));
  const std::wstring own = package.Scratch().File(L"own\\site.ini");
  ASSERT_TRUE(CreateDirectoryW(package.Scratch().File(L"own").c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(own, kOwn));
  const std::wstring target = package.Scratch().File(L"out");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));

  for (const bool withOwn : {false, true}) {
    DWORD code = 0xFFFF;
    // Unquoted: the scratch path holds no blank.
    std::wstring args = L"/extract:" + target;
    if (withOwn) args += L" /config_file " + Quoted(own);
    ASSERT_TRUE(package.Install(args, 1, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(regtest::ReadText(target + L"\\site.ini"), withOwn ? kOwn : stored);
    EXPECT_EQ(regtest::ReadText(target + L"\\other.ini"), kContent);
  }
  EXPECT_EQ(package.VerboseLog(), "");
}

}  // namespace

namespace {

struct UnusableCase {
  const char* what;
  const wchar_t* value;  // "/config_file" value; {S} stands for the scratch folder
};

class UnusableOwnFile : public ::testing::TestWithParam<UnusableCase> {};

// Neither a folder, nor a pattern, nor a device is a file to copy: the
// package's own configuration is written, decrypted, as without the option.
TEST_P(UnusableOwnFile, PackagesOwnConfigurationIsUsed) {
  const UnusableCase& c = GetParam();
  InstalledPackage package(L"cfgbad");
  ASSERT_TRUE(package.Build(ConfigDataXml("cfgui.exe", "site.ini", "1", true),
                            {Entry("site.ini", Encrypted(package, kContent))}));
  // A folder named like the file, and a file the pattern would match.
  ASSERT_TRUE(CreateDirectoryW(package.Scratch().File(L"site.ini").c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(package.Scratch().File(L"own.ini"), kOwn));
  std::wstring value = c.value;
  const size_t at = value.find(L"{S}");
  if (at != std::wstring::npos) value.replace(at, 3, package.Scratch().Path());
  DWORD code = 0xFFFF;
  ASSERT_TRUE(
      package.Install(L"/s /verbose_log /config_file " + Quoted(value), 1, &code, "site.ini"));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(package.ConfigSeen(), kContent + std::string("  "));
  const std::string log = package.VerboseLog();
  EXPECT_NE(log.find("Extracting configuration file... Done.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Copy CFG file"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(ConfigE2E, UnusableOwnFile,
                         ::testing::Values(UnusableCase{"folder", L"{S}\\site.ini"},
                                           UnusableCase{"wildcard", L"{S}\\o*.ini"},
                                           UnusableCase{"device", L"NUL"}),
                         [](const ::testing::TestParamInfo<UnusableCase>& info) {
                           return std::string(info.param.what);
                         });

// The caller's file exists but cannot be read (another program holds it
// without sharing): the run stops like a configuration file that cannot be
// written, and the utility never sees the package's stored file.
TEST(ConfigE2E, OwnFileThatCannotBeCopiedStopsTheRun) {
  InstalledPackage package(L"cfgheld");
  ASSERT_TRUE(package.Build(ConfigDataXml("cfgui.exe", "site.ini", "1", true),
                            {Entry("site.ini", Encrypted(package, kContent))}));
  const std::wstring own = package.Scratch().File(L"own.ini");
  ASSERT_TRUE(e2e::WriteWholeFile(own, kOwn));
  const std::wstring work = package.Scratch().File(L"work");
  HANDLE held =
      CreateFileW(own.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DWORD code = 0xFFFF;
  const bool ended = package.Install(
      L"/s /verbose_log /instpath:" + Quoted(work) + L" /config_file " + Quoted(own), 1, &code,
      "site.ini");
  CloseHandle(held);
  ASSERT_TRUE(ended);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(package.ConfigSeen(), "<no report>");
  EXPECT_EQ(GetFileAttributesW(work.c_str()), INVALID_FILE_ATTRIBUTES);
  HKEY key;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, package.ComponentKey().c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  const std::string log = package.VerboseLog();
  EXPECT_NE(log.find("Copy CFG file returncode[0]"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed!\r\n"), std::string::npos) << log;
  // Held without sharing: a sharing violation.
  EXPECT_NE(log.find("    - The configuration file could not be copied from [" +
                     regtest::Narrow(own) + "]: Windows error 32.\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Executing setup utility"), std::string::npos) << log;
  const std::string main = regtest::ReadText(L"C:\\ryxsystem\\log\\ryxsetup.log");
  const size_t header = main.rfind(package.FileName());
  ASSERT_NE(header, std::string::npos);
  EXPECT_NE(
      main.find("**ERROR** - Brelmont Package Setup was unable to extract the configuration file "
                "properly.  Installation will not continue.\r\n",
                header),
      std::string::npos);
}

// An extraction whose own configuration file cannot be copied fails too.
TEST(ConfigE2E, ExtractionFailsWhenTheOwnFileCannotBeCopied) {
  InstalledPackage package(L"cfgxheld");
  ASSERT_TRUE(package.Build(ConfigDataXml("cfgui.exe", "site.ini", "1", true),
                            {Entry("site.ini", Encrypted(package, kContent))}));
  const std::wstring own = package.Scratch().File(L"own.ini");
  ASSERT_TRUE(e2e::WriteWholeFile(own, kOwn));
  const std::wstring target = package.Scratch().File(L"out");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  HANDLE held =
      CreateFileW(own.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DWORD code = 0xFFFF;
  const bool ended =
      package.Install(L"/extract:" + target + L" /config_file " + Quoted(own), 1, &code);
  CloseHandle(held);
  ASSERT_TRUE(ended);
  EXPECT_EQ(code, 0u);
}

}  // namespace
