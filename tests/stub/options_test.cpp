/*
 * Feeds command lines to ParseCommandLine and checks the fields of the resulting RunOptions. Parse
 * starts from a fresh object for each line, so what is seen comes from the defaults and that line
 * alone. The tables cover the flags and the decimal rule for the time-out, and single tests cover
 * values, their limits and repeated options. The configuration file cases need a real file on
 * disk, because the parser looks at what the path names before it sets the flag.
 */
#include "stub/options.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The line holds the arguments without a program name, so its first token already counts as an
// option.
RunOptions Parse(const std::wstring& line) {
  RunOptions o;
  ParseCommandLine(line.c_str(), o);
  return o;
}

struct FlagCase {
  const wchar_t* line;
  // A pointer to a member lets one test body check whichever boolean field the case names. The
  // other fields are not compared.
  bool RunOptions::*flag;
  bool expected;
};

class FlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, SetsExactlyWhatTheTokenNames) {
  const FlagCase& c = GetParam();
  RunOptions o = Parse(c.line);
  EXPECT_EQ(o.*(c.flag), c.expected)
      << "command line: " << std::string(c.line, c.line + wcslen(c.line));
}

// The first token is examined too: the entry point passes the arguments
// without the program name.
INSTANTIATE_TEST_SUITE_P(
    Options, FlagTest,
    ::testing::Values(
        FlagCase{L"/s", &RunOptions::silent, true}, FlagCase{L"/SILENT", &RunOptions::silent, true},
        FlagCase{L"/Silent", &RunOptions::silent, true},
        FlagCase{L"/silently", &RunOptions::silent, false},
        FlagCase{L"-s", &RunOptions::silent, false}, FlagCase{L"/?", &RunOptions::help, true},
        FlagCase{L"-?", &RunOptions::help, true}, FlagCase{L"/H", &RunOptions::help, true},
        FlagCase{L"-h", &RunOptions::help, true}, FlagCase{L"/help", &RunOptions::help, true},
        FlagCase{L"-help", &RunOptions::help, true}, FlagCase{L"--HELP", &RunOptions::help, true},
        FlagCase{L"/dosretcode", &RunOptions::dosRetCode, true},
        FlagCase{L"/DOSRETCODE", &RunOptions::dosRetCode, true},
        FlagCase{L"/msiretcode", &RunOptions::msiRetCode, true},
        FlagCase{L"/MsiRetCode", &RunOptions::msiRetCode, true},
        FlagCase{L"/msiretcodes", &RunOptions::msiRetCode, false},
        // of the two exit-code conventions the later one counts
        FlagCase{L"/dosretcode /msiretcode", &RunOptions::msiRetCode, true},
        FlagCase{L"/msiretcode /dosretcode", &RunOptions::msiRetCode, false},
        FlagCase{L"/noprompt", &RunOptions::noPrompt, true},
        FlagCase{L"/dryrun", &RunOptions::dryRun, true},
        FlagCase{L"-dryrun", &RunOptions::dryRun, true},
        FlagCase{L"--DryRun", &RunOptions::dryRun, true},
        FlagCase{L"/tpmbypass", &RunOptions::tpmBypass, true},
        FlagCase{L"/IGNORE_TPM", &RunOptions::tpmBypass, true},
        FlagCase{L"/verbose_log", &RunOptions::verboseLog, true},
        FlagCase{L"/reboot", &RunOptions::rebootAllowed, true},
        FlagCase{L"-reboot", &RunOptions::rebootAllowed, true},
        FlagCase{L"--reboot", &RunOptions::rebootAllowed, true},
        FlagCase{L"/R", &RunOptions::rebootAllowed, true},
        FlagCase{L"-r", &RunOptions::rebootAllowed, true},
        FlagCase{L"/rebooting", &RunOptions::rebootAllowed, false},
        FlagCase{L"/extract", &RunOptions::extractOnly, false},
        FlagCase{L"/extract:", &RunOptions::extractOnly, true},
        FlagCase{L"/instpath", &RunOptions::useInstPath, false},
        FlagCase{L"/f /force", &RunOptions::silent, false},
        // a value is examined as an option in its own right
        FlagCase{L"/reboot_message /s", &RunOptions::silent, true},
        FlagCase{L"/reboot_message /r", &RunOptions::rebootAllowed, true},
        FlagCase{L"/t /dosretcode", &RunOptions::dosRetCode, true},
        // quotes group; the quoted token is still an option
        FlagCase{L"\"/s\"", &RunOptions::silent, true}));

TEST(Options, EmptyCommandLineSetsNothing) {
  RunOptions o = Parse(L"");
  EXPECT_FALSE(o.silent || o.help || o.dosRetCode || o.noPrompt || o.extractOnly || o.useInstPath ||
               o.dryRun || o.tpmBypass || o.verboseLog || o.rebootAllowed || o.hasConfigFile ||
               o.msiRetCode);
  EXPECT_EQ(o.rebootTimeout, 0);
  EXPECT_STREQ(o.extractDir, L"");
}

TEST(Options, ExtractAndInstPathTakeTheRestOfTheToken) {
  // The option name is matched without regard to case and the value starts after the first colon,
  // so the colon in D:\out belongs to the value. In the second token the quotes enclose the option
  // as well.
  RunOptions o = Parse(L"/EXTRACT:D:\\out \"/instpath:C:\\My Folder\\x\"");
  EXPECT_TRUE(o.extractOnly);
  EXPECT_STREQ(o.extractDir, L"D:\\out");
  EXPECT_TRUE(o.useInstPath);
  EXPECT_STREQ(o.instPath, L"C:\\My Folder\\x");

  // A quoted value in the first argument is grouped like anywhere else.
  RunOptions first = Parse(L"/extract:\"C:\\My Folder\" /s");
  // Quotes that open in the middle of a token also keep the blank inside it, and they are not part
  // of the value.
  EXPECT_STREQ(first.extractDir, L"C:\\My Folder");
  EXPECT_TRUE(first.silent);

  // The colon alone makes it the option: the flag is set with an empty folder, while /extract
  // without a colon is ignored.
  RunOptions empty = Parse(L"/extract:");
  EXPECT_TRUE(empty.extractOnly);
  EXPECT_STREQ(empty.extractDir, L"");
}

TEST(Options, LastValueWinsAndFlagsNeverClear) {
  // Both values are given twice, with /s in between, to show that a later value replaces the
  // earlier one and that a flag once set survives the options after it.
  RunOptions o = Parse(L"/extract:C:\\a /s /extract:C:\\b /t 5 /t 7");
  EXPECT_STREQ(o.extractDir, L"C:\\b");
  EXPECT_EQ(o.rebootTimeout, 7);
  EXPECT_TRUE(o.silent);
}

TEST(Options, RebootMessageTakesTheNextTokenWithoutConsumingIt) {
  RunOptions o = Parse(L"/reboot_message \"Back in five\" /r");
  EXPECT_STREQ(o.rebootMessage, L"Back in five");
  EXPECT_TRUE(o.rebootAllowed);

  // The token after the option is stored as the message and then examined again as an option, so
  // /r ends up as both.
  RunOptions r = Parse(L"/reboot_message /r");
  EXPECT_STREQ(r.rebootMessage, L"/r");
  EXPECT_TRUE(r.rebootAllowed);
}

TEST(Options, ValueTakingOptionAsLastTokenIsIgnored) {
  // The last /t has no token after it, so the 9 read earlier stays and is not reset to 0.
  RunOptions o = Parse(L"/t 9 /reboot_message hi /t");
  EXPECT_EQ(o.rebootTimeout, 9);
  RunOptions m = Parse(L"/reboot_message");
  EXPECT_STREQ(m.rebootMessage, L"");
  RunOptions c = Parse(L"/config_file");
  EXPECT_FALSE(c.hasConfigFile);
  EXPECT_STREQ(c.configFile, L"");
}

struct NumberCase {
  const wchar_t* text;
  int32_t expected;
};

class TimeoutTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TimeoutTest, ReadsTheDecimalRule) {
  // The quotes keep leading blanks and the empty text together as one token. Without them "  42"
  // would lose its blanks and the empty case would have no value at all.
  std::wstring line = std::wstring(L"/t \"") + GetParam().text + L"\"";
  EXPECT_EQ(Parse(line).rebootTimeout, GetParam().expected);
}

// Leading blanks are skipped, one sign is accepted, and digits are read up to the first other
// character: 12abc gives 12. In "- 5" a blank follows the sign, so there are no digits and the
// result is 0. Values out of range stop at the nearest limit, so 2147483648 gives 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Options, TimeoutTest,
    ::testing::Values(NumberCase{L"30", 30}, NumberCase{L"abc", 0}, NumberCase{L"", 0},
                      NumberCase{L"  42", 42}, NumberCase{L"+8", 8}, NumberCase{L"-15", -15},
                      NumberCase{L"12abc", 12}, NumberCase{L"2147483647", 2147483647},
                      NumberCase{L"2147483648", 2147483647},
                      NumberCase{L"99999999999999999999", 2147483647},
                      NumberCase{L"-2147483648", INT32_MIN}, NumberCase{L"-2147483649", INT32_MIN},
                      NumberCase{L"- 5", 0}));

// Creates an empty file in the temporary folder for each test and deletes it afterwards. Its name
// contains blanks, which is why the tests put the path in quotes.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // One file per test process: ctest runs the cases in parallel.
    path_ = std::wstring(dir) + L"ryx options test " + std::to_wstring(GetCurrentProcessId()) +
            L" site.ini";
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  void TearDown() override { DeleteFileW(path_.c_str()); }
  std::wstring path_;
};

TEST_F(ConfigFileTest, ExistingFileSetsTheFlag) {
  RunOptions o = Parse(L"-CONFIG_FILE \"" + path_ + L"\"");
  EXPECT_TRUE(o.hasConfigFile);
  EXPECT_EQ(std::wstring(o.configFile), path_);
}

TEST_F(ConfigFileTest, MissingFileKeepsTheTextButNotTheFlag) {
  std::wstring missing = path_ + L".missing";
  RunOptions o = Parse(L"/config_file \"" + missing + L"\"");
  EXPECT_FALSE(o.hasConfigFile);
  // The text is kept although the flag is not set, so hasConfigFile and not a filled configFile
  // tells whether there is a usable file.
  EXPECT_EQ(std::wstring(o.configFile), missing);
}

// Only a disk file counts; a folder, a device or a pattern is as good as
// missing, so the package's own configuration is used.
TEST_F(ConfigFileTest, OnlyADiskFileSetsTheFlag) {
  // This folder exists, so it is turned down for being a folder and not for being absent.
  const std::wstring folder = path_.substr(0, path_.rfind(L'\\'));
  std::wstring pattern = path_;
  // The pattern matches the file that SetUp made. A check that searched by pattern would find it
  // and wrongly accept the value.
  pattern.replace(pattern.rfind(L"site"), 4, L"s*e");
  std::wstring question = path_;
  question.replace(question.rfind(L"site"), 4, L"si?e");
  const struct {
    std::wstring value;
    bool usable;
  } cases[] = {
      {path_, true},         {L"\\\\?\\" + path_, true}, {folder, false}, {folder + L"\\", false},
      {pattern, false},      {question, false},          {L"NUL", false}, {L"CON", false},
      {L"\\\\.\\C:", false}, {L"\\\\?\\C:", false},      {L"C:", false},
  };
  for (const auto& c : cases) {
    RunOptions o = Parse(L"/config_file \"" + c.value + L"\"");
    EXPECT_EQ(o.hasConfigFile, c.usable) << std::string(c.value.begin(), c.value.end());
  }
}

// A file that another program holds open without sharing is still the file
// the caller named: the option stands, and the run fails on its copy.
TEST_F(ConfigFileTest, FileHeldByAnotherOpenerStillCounts) {
  // A share mode of 0 makes other attempts to open the file for reading or writing fail. The
  // parser must therefore not take such a failure to mean that the file is missing.
  HANDLE held = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunOptions o = Parse(L"/config_file \"" + path_ + L"\"");
  // Closed after parsing, so the file was held during the whole check, and before the expectation,
  // so TearDown can delete it.
  CloseHandle(held);
  EXPECT_TRUE(o.hasConfigFile);
}

TEST_F(ConfigFileTest, EmptyValueNamesNoFile) {
  RunOptions o = Parse(L"/config_file \"\"");
  EXPECT_FALSE(o.hasConfigFile);
}

TEST(Options, OverlongValuesAreRefusedOrCutNeverOverrun) {
  // The path has 403 characters, well over the 260 that fit.
  std::wstring longPath = L"C:\\" + std::wstring(400, L'a');
  RunOptions o = Parse(L"/extract:" + longPath + L" /instpath:" + longPath + L" /config_file " +
                       longPath + L" /reboot_message " + std::wstring(600, L'm'));
  // Paths that do not fit are refused, so nothing works in a cut folder.
  EXPECT_TRUE(o.extractOnly);
  // The flag stays set with an empty folder, so the caller can still tell that extraction was
  // asked for. The configuration file below is different: there the flag stays off.
  EXPECT_STREQ(o.extractDir, L"");
  EXPECT_TRUE(o.useInstPath);
  EXPECT_STREQ(o.instPath, L"");
  EXPECT_FALSE(o.hasConfigFile);
  EXPECT_STREQ(o.configFile, L"");
  // The message is only shown: it is cut to its field.
  EXPECT_EQ(wcslen(o.rebootMessage), static_cast<size_t>(kRebootMessageChars - 1));

  // Exactly 260 characters still fit.
  std::wstring fits = L"C:\\" + std::wstring(257, L'b');
  // The path is 3 + 257 = 260 characters, so the field must hold 261 with the terminator.
  RunOptions f = Parse(L"/extract:" + fits);
  EXPECT_EQ(std::wstring(f.extractDir), fits);
}

}  // namespace
