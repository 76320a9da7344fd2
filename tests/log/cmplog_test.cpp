// Sessions, routes and levels, texts, and open failures of the component log.
#include "log/cmplog.h"

#include <gtest/gtest.h>

#include <string>

#include "logtest.h"
#include "stub/wineside.h"

using logtest::FileExists;
using logtest::FolderExists;
using logtest::MatchesLog;
using logtest::ReadBytes;
using logtest::TempFolder;

namespace {

const wchar_t kVerboseName[] = L"cmplog_test.exe.log";

// This test program has no version resource: the version field stays empty.
std::string MainHeader() { return logtest::MainHeader("cmplog_test.exe", ""); }
// The version here must be the one RunSession passes to SetStubVersion, otherwise no verbose
// session matches.
std::string VerboseHeader() { return logtest::VerboseHeader("cmplog_test.exe", "", "3.4.0.0"); }
using logtest::Footer;

// The folders of one test: the main log in main\, the verbose log in verbose\.
struct LogFolders {
  // Must stay the first member: the paths below are built from it, and members are initialized in
  // the order of their declaration.
  TempFolder root;
  // Only the path text is made here. Neither folder exists until a log or a test creates it, which
  // is what lets tests check that a folder was never made.
  std::wstring main = root / L"main\\";
  std::wstring verbose = root / L"verbose\\";
  std::wstring mainLog = main + L"ryxsetup.log";
  std::wstring verboseLog = verbose + kVerboseName;
};

// A run as the install sequence makes one, with a line on every route.
void RunSession(const LogFolders& f, int verbose, int code) {
  // The verbose folder comes before the main folder in the constructor. Both are plain strings, so
  // swapping them would compile and send each log to the other's place.
  CCmpLog log(kVerboseName, f.verbose.c_str(), f.main.c_str());
  log.SetStubVersion(L"3.4.0.0");
  log.SetVerbose(verbose);
  // A fatal assertion in a helper returns from the helper only. The calling test goes on, and its
  // comparison of the log files then fails as well.
  ASSERT_EQ(log.Open(), LOG_OK);
  log.WriteHeader();
  // This text has no line end, so the next verbose line continues it. Together they give one line,
  // "[time]::stub[310] Creating extraction directory... Done.", with a single located prefix.
  log.WriteLine(ROUTE_VERBOSE_LOCATED, LEVEL_NONE, L"stub", 310,
                L"Creating extraction directory... ");
  log.WriteLine(ROUTE_VERBOSE, LEVEL_NONE, nullptr, 0, L"Done.\r\n");
  log.WriteLine(ROUTE_BOTH, LEVEL_NONE, nullptr, 0, L"\r\nExecuting setup utility - %s...\r\n\r\n",
                L"setup.exe /s");
  log.WriteLine(ROUTE_MAIN, LEVEL_ERROR, nullptr, 0, L"Unable to set current directory to %s.\r\n",
                L"C:\\work");
  // Only the verbose log gets the "[time]::stub[42]" part; the main log receives the same line
  // starting at its level word.
  log.WriteLine(ROUTE_BOTH_LOCATED, LEVEL_WARNING, L"stub", 42, L"code %d\r\n", -7);
  log.WriteFooter(code);
  EXPECT_EQ(log.Close(), LOG_OK);
}

// What RunSession leaves in the main log: the two verbose-only lines are absent, and the ERROR
// line appears here alone. Any change to RunSession's lines has to be repeated here and in
// VerboseSession.
std::string MainSession(int code) {
  return MainHeader() + "\r\nExecuting setup utility - setup.exe /s...\r\n\r\n" +
         "**ERROR** - Unable to set current directory to C:\\work.\r\n" +
         "**WARNING** - code -7\r\n" + Footer(code);
}
std::string VerboseSession(int code) {
  return VerboseHeader() + "[{TIME}]::stub[310] Creating extraction directory... Done.\r\n" +
         "\r\nExecuting setup utility - setup.exe /s...\r\n\r\n" +
         "[{TIME}]::stub[42] **WARNING** - code -7\r\n" + Footer(code);
}

// Two runs in a row also show that the second one appends its session instead of replacing the
// first.
TEST(CmpLogSession, WithoutVerboseOnlyTheMainLogIsWritten) {
  LogFolders f;
  RunSession(f, 0, 1);
  RunSession(f, 0, 2);
  EXPECT_TRUE(MatchesLog(ReadBytes(f.mainLog), MainSession(1) + MainSession(2)));
  // The verbose folder is not even created when the option is off, so its absence is checked and
  // not just a missing file.
  EXPECT_FALSE(FolderExists(f.verbose));
}

TEST(CmpLogSession, WithVerboseBothLogsGetConsecutiveSessions) {
  LogFolders f;
  RunSession(f, 1, 0);
  RunSession(f, 1, 3);
  EXPECT_TRUE(MatchesLog(ReadBytes(f.mainLog), MainSession(0) + MainSession(3)));
  EXPECT_TRUE(MatchesLog(ReadBytes(f.verboseLog), VerboseSession(0) + VerboseSession(3)));
}

TEST(CmpLogSession, AppendsToAnExistingLogAndCreatesTheFolderChain) {
  LogFolders f;
  // None of these three levels exists yet, and the separators are mixed on purpose: the log must
  // create a, then b, then c, treating / like \. The file is read back below through backslashes
  // only.
  std::wstring deep = f.root / L"a\\b/c\\";
  ASSERT_TRUE(CreateDirectoryW(f.main.c_str(), nullptr));
  // The main log exists before the first Open here, so its old bytes must come first in the
  // result.
  logtest::WriteBytes(f.mainLog, "earlier run\r\n");
  {
    CCmpLog log(L"deep.log", deep.c_str(), f.main.c_str());
    log.SetVerbose(1);
    ASSERT_EQ(log.Open(), LOG_OK);
    log.WriteLine(ROUTE_BOTH, LEVEL_NONE, nullptr, 0, L"line\r\n");
    log.Close();
  }
  EXPECT_EQ(ReadBytes(f.mainLog), "earlier run\r\nline\r\n");
  EXPECT_EQ(ReadBytes(f.root / L"a\\b\\c\\deep.log"), "line\r\n");
}

TEST(CmpLogSession, ExpandsEnvironmentReferencesInTheFolders) {
  TempFolder root;
  ASSERT_TRUE(SetEnvironmentVariableW(L"RYXLOGTEST", root.path().c_str()));
  // The reference is joined directly to "verbose\" and "main\", so the variable's value has to end
  // in a backslash for the paths to match those read below.
  CCmpLog log(L"v.log", L"%RYXLOGTEST%verbose\\", L"%RYXLOGTEST%main\\");
  // The variable is removed before Open, so the test passes only if the constructor has already
  // expanded the folders.
  SetEnvironmentVariableW(L"RYXLOGTEST", nullptr);
  log.SetVerbose(1);
  ASSERT_EQ(log.Open(), LOG_OK);
  log.WriteLine(ROUTE_BOTH, LEVEL_NONE, nullptr, 0, L"x");
  log.Close();
  EXPECT_EQ(ReadBytes(root / L"main\\ryxsetup.log"), "x");
  EXPECT_EQ(ReadBytes(root / L"verbose\\v.log"), "x");
}

TEST(CmpLogSession, MainLogDefaultsToTheSystemDrive) {
  CCmpLog log(L"p.exe.log", L"%systemdrive%\\ryxsystem\\log\\");
  wchar_t path[MAX_PATH];
  ASSERT_TRUE(log.GetTargetPath(0, path, MAX_PATH));
  EXPECT_STREQ(path, L"C:\\ryxsystem\\log\\ryxsetup.log");
  ASSERT_TRUE(log.GetTargetPath(1, path, MAX_PATH));
  EXPECT_STREQ(path, L"C:\\ryxsystem\\log\\p.exe.log");
  // Index 0 is the main log and 1 the verbose log. Any other index is refused, and the refusal
  // must not change the status, as the next line checks.
  EXPECT_FALSE(log.GetTargetPath(2, path, MAX_PATH));
  EXPECT_EQ(log.GetStatus(), LOG_OK);
}

// One line on every route and level; nullptr: the file must not exist.
struct RouteCase {
  // Route and level are plain numbers rather than the enum types, so the table can also hold
  // values that the enums do not name, such as route -1 or level 9.
  int route;
  unsigned level;
  int verbose;
  const wchar_t* source;
  const char* main;
  const char* verboseText;
};

// A located source is cut to its last part after either kind of slash, and a null source leaves
// the name empty. A level outside the known ones drops the level word and, on located routes, the
// time and place too: route BOTH_LOCATED with level 5 gives a bare "m 5" in both logs. An unknown
// route writes to neither file.
const RouteCase kRouteCases[] = {
    {ROUTE_MAIN, LEVEL_NONE, 1, L"C:\\src\\stub\\unit.cpp", "m 5\r\n", ""},
    {ROUTE_MAIN, LEVEL_ERROR, 1, nullptr, "**ERROR** - m 5\r\n", ""},
    {ROUTE_MAIN, 9, 1, nullptr, "m 5\r\n", ""},
    {ROUTE_VERBOSE_LOCATED, LEVEL_NONE, 1, L"C:\\src\\stub\\unit.cpp", "",
     "[{TIME}]::unit.cpp[77] m 5\r\n"},
    {ROUTE_VERBOSE_LOCATED, LEVEL_WARNING, 1, L"src/stub/unit.cpp", "",
     "[{TIME}]::unit.cpp[77] **WARNING** - m 5\r\n"},
    {ROUTE_VERBOSE_LOCATED, LEVEL_CRITICAL, 1, L"stub", "",
     "[{TIME}]::stub[77] **CRITICAL** - m 5\r\n"},
    {ROUTE_VERBOSE_LOCATED, LEVEL_NONE, 1, nullptr, "", "[{TIME}]::[77] m 5\r\n"},
    {ROUTE_VERBOSE_LOCATED, 4, 1, L"stub", "", "m 5\r\n"},
    {ROUTE_VERBOSE, LEVEL_NONE, 1, L"stub", "", "m 5\r\n"},
    {ROUTE_VERBOSE, LEVEL_CRITICAL, 1, L"stub", "", "**CRITICAL** - m 5\r\n"},
    {ROUTE_VERBOSE, 4, 1, nullptr, "", "m 5\r\n"},
    {ROUTE_BOTH_LOCATED, LEVEL_ERROR, 1, L"stub", "**ERROR** - m 5\r\n",
     "[{TIME}]::stub[77] **ERROR** - m 5\r\n"},
    {ROUTE_BOTH_LOCATED, 5, 1, L"stub", "m 5\r\n", "m 5\r\n"},
    {ROUTE_BOTH, LEVEL_WARNING, 1, L"stub", "**WARNING** - m 5\r\n", "**WARNING** - m 5\r\n"},
    {ROUTE_BOTH, LEVEL_NONE, 1, L"stub", "m 5\r\n", "m 5\r\n"},
    {5, LEVEL_ERROR, 1, L"stub", "", ""},
    {-1, LEVEL_NONE, 1, L"stub", "", ""},
    // Without the verbose option the verbose routes write nothing.
    {ROUTE_VERBOSE_LOCATED, LEVEL_NONE, 0, L"stub", "", nullptr},
    {ROUTE_VERBOSE, LEVEL_ERROR, 0, L"stub", "", nullptr},
    {ROUTE_BOTH_LOCATED, LEVEL_ERROR, 0, L"stub", "**ERROR** - m 5\r\n", nullptr},
    {ROUTE_BOTH, LEVEL_CRITICAL, 0, L"stub", "**CRITICAL** - m 5\r\n", nullptr},
};

TEST(CmpLogRoutes, EachRouteAndLevelWritesItsFilesAndPrefixes) {
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(testing::Message()
                 << "route " << c.route << ", level " << c.level << ", verbose " << c.verbose);
    LogFolders f;
    CCmpLog log(kVerboseName, f.verbose.c_str(), f.main.c_str());
    log.SetVerbose(c.verbose);
    ASSERT_EQ(log.Open(), LOG_OK);
    // The constants 77 and 5 show up in the table's texts as "[77]" and "m 5", so they must change
    // together with it.
    log.WriteLine(static_cast<LogRoute>(c.route), static_cast<LogLevel>(c.level), c.source, 77,
                  L"m %d\r\n", 5);
    log.Close();
    EXPECT_TRUE(MatchesLog(ReadBytes(f.mainLog), c.main));
    // A null text demands that the file is absent, which is stricter than the empty text: that one
    // only demands that no bytes are read.
    if (c.verboseText)
      EXPECT_TRUE(MatchesLog(ReadBytes(f.verboseLog), c.verboseText));
    else
      EXPECT_FALSE(FileExists(f.verboseLog));
  }
}

// Writes one line to both logs and returns what the main log received.
std::string WrittenText(LogLevel level, const wchar_t* format, const wchar_t* argument) {
  // Each call works in fresh folders, so the returned text comes from this one line alone.
  LogFolders f;
  CCmpLog log(kVerboseName, f.verbose.c_str(), f.main.c_str());
  log.SetVerbose(1);
  EXPECT_EQ(log.Open(), LOG_OK);
  log.WriteLine(ROUTE_BOTH, level, nullptr, 0, format, argument);
  log.Close();
  std::string main = ReadBytes(f.mainLog);
  // ROUTE_BOTH adds no time or place, so the two files must be byte for byte the same.
  EXPECT_EQ(ReadBytes(f.verboseLog), main);
  return main;
}

TEST(CmpLogText, MessagesOfAnyLengthReachTheFileWhole) {
  // The lengths lie on both sides of 1024, just below and at 2048, and beyond 65536, where a fixed
  // buffer or a 16-bit length would cut the text.
  for (size_t length : {1u, 1022u, 1023u, 1024u, 1025u, 2047u, 2048u, 70000u}) {
    SCOPED_TRACE(length);
    std::wstring text(length, L'x');
    // Every hundredth character is a marker: index 0 is 'a', 100 is 'b', and 2600 is 'a' again. In
    // a run of x alone, a block written twice in place of another would go unnoticed.
    for (size_t i = 0; i < length; i += 100) text[i] = static_cast<wchar_t>(L'a' + (i / 100) % 26);
    std::string expected(text.begin(), text.end());
    EXPECT_EQ(WrittenText(LEVEL_NONE, L"%s", text.c_str()), expected);
    // The bar after the argument shows that the rest of the format survives a long argument, and
    // the level word must not take room from the message.
    EXPECT_EQ(WrittenText(LEVEL_ERROR, L"%s|", text.c_str()), "**ERROR** - " + expected + "|");
  }
}

TEST(CmpLogText, AFormatThatProducesNothingWritesNothing) {
  // The null argument is never read, because an empty format has no %s to consume it.
  EXPECT_EQ(WrittenText(LEVEL_NONE, L"", nullptr), "");
  EXPECT_EQ(WrittenText(LEVEL_NONE, L"%s", L""), "");
  // The level word is its own text: it is still written.
  EXPECT_EQ(WrittenText(LEVEL_WARNING, L"%s", L""), "**WARNING** - ");
}

TEST(CmpLogText, WritesTheAnsiCodePageForm) {
  const wchar_t* text = L"caf\u00e9 \u20ac \u65e5\u672c \u0416";
  std::string written = WrittenText(LEVEL_NONE, L"%s", text);
  if (GetACP() == 1252) {
    // Windows-1252: e-acute and the euro sign have their own bytes; the rest
    // becomes the code page's replacement.
    EXPECT_EQ(written, "caf\xe9 \x80 ?? ?");
  } else {
    char expected[64];
    // A length of -1 makes the call convert the terminator and count it in n, hence n - 1 below.
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, expected, sizeof expected, nullptr, nullptr);
    ASSERT_GT(n, 0);
    EXPECT_EQ(written, std::string(expected, n - 1));
  }
  // The bytes C3 A9 are the UTF-8 form of the e-acute in the text; in Windows-1252 it is the
  // single byte E9.
  EXPECT_EQ(written.find("\xc3\xa9"), std::string::npos) << "UTF-8 instead of the ANSI code page";
}

TEST(CmpLogOpen, AVerboseLogThatCannotBeCreatedLeavesBothFilesUnwritten) {
  LogFolders f;
  // A file where the verbose log's folder should be.
  std::wstring blocked = f.root / L"blocked";
  // A file of that name makes it impossible to create the folder, so Open fails without any need
  // for special access rights.
  logtest::WriteBytes(blocked, "not a folder");
  CCmpLog log(kVerboseName, (blocked + L"\\").c_str(), f.main.c_str());
  log.SetStubVersion(L"3.4.0.0");
  log.SetVerbose(1);
  EXPECT_EQ(log.Open(), LOG_ERR_OPEN);
  // Callers need not check the result of Open before writing: after a failure these calls drop
  // their text, and Close still reports LOG_OK.
  log.WriteHeader();
  log.WriteLine(ROUTE_BOTH_LOCATED, LEVEL_ERROR, L"stub", 1, L"lost\r\n");
  log.WriteFooter(0);
  EXPECT_EQ(log.Close(), LOG_OK);
  // One log that fails takes the other with it. The main folder could have been made here, yet
  // Open must leave no trace of it.
  EXPECT_FALSE(FolderExists(f.main));
  EXPECT_FALSE(FileExists(f.mainLog));
  EXPECT_EQ(ReadBytes(blocked), "not a folder");
}

TEST(CmpLogOpen, AMainLogThatCannotBeCreatedFailsTheOpen) {
  LogFolders f;
  std::wstring blocked = f.root / L"blocked";
  logtest::WriteBytes(blocked, "");
  CCmpLog log(kVerboseName, f.verbose.c_str(), (blocked + L"\\").c_str());
  // SetVerbose is not called, so the main log alone decides the result.
  EXPECT_EQ(log.Open(), LOG_ERR_OPEN);
  log.WriteLine(ROUTE_MAIN, LEVEL_NONE, nullptr, 0, L"lost\r\n");
  EXPECT_EQ(ReadBytes(blocked), "");
}

TEST(CmpLogOpen, AFolderTooLongIsRecordedAndNothingIsWritten) {
  LogFolders f;
  // 300 characters in one name exceed MAX_PATH (260) before the root is even counted.
  std::wstring longFolder = f.root / (std::wstring(300, L'd') + L"\\");
  {
    CCmpLog log(kVerboseName, longFolder.c_str(), f.main.c_str());
    // The constructor cannot return an error, so it keeps one in the status. Open then answers
    // LOG_ERR_OPEN, not LOG_ERR_PATH, and does so even with verbose off, when the overlong verbose
    // folder would not be used.
    EXPECT_EQ(log.GetStatus(), LOG_ERR_PATH);
    log.SetVerbose(0);
    EXPECT_EQ(log.Open(), LOG_ERR_OPEN);
    log.WriteHeader();
    log.WriteLine(ROUTE_BOTH, LEVEL_NONE, nullptr, 0, L"lost\r\n");
    log.WriteFooter(1);
    EXPECT_EQ(log.Close(), LOG_OK);
  }
  EXPECT_FALSE(FolderExists(f.main));
  CCmpLog noMain(kVerboseName, f.verbose.c_str(), longFolder.c_str());
  EXPECT_EQ(noMain.GetStatus(), LOG_ERR_PATH);
  wchar_t path[MAX_PATH];
  // There is no usable main path to hand out, so the query fails instead of giving a shortened
  // one.
  EXPECT_FALSE(noMain.GetTargetPath(0, path, MAX_PATH));
  EXPECT_EQ(noMain.Open(), LOG_ERR_OPEN);
}

TEST(CmpLogOpen, AFolderWithoutItsBackslashStillNamesTheFolder) {
  LogFolders f;
  // Turns "...\main\" into "...\main". Joined without a separator, the log would land beside the
  // folder as "mainryxsetup.log".
  std::wstring bare = f.main.substr(0, f.main.size() - 1);
  CCmpLog log(kVerboseName, f.verbose.c_str(), bare.c_str());
  ASSERT_EQ(log.Open(), LOG_OK);
  log.WriteLine(ROUTE_MAIN, LEVEL_NONE, nullptr, 0, L"x");
  log.Close();
  EXPECT_EQ(ReadBytes(f.mainLog), "x");
}

// The elevated run must not append through a link or a second name that
// another account left in place of a log folder or file: such a log does not
// open, as when its folder cannot be made, and the other place keeps its
// bytes.
TEST(CmpLogOpen, ALinkedFolderOrASecondNameIsRefusedAndNothingIsWrittenThere) {
  struct Case {
    const char* name;
    bool linkFolder;  // the main folder is a link; otherwise the main log a hard link
    int verbose;
  } const cases[] = {{"linked main folder", true, 0},
                     {"linked folder, verbose", true, 1},
                     {"hard-linked main log", false, 0}};
  for (const Case& c : cases) {
    LogFolders f;
    const std::wstring elsewhere = f.root / L"elsewhere";
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    // The file in the other place bears the log's own name, so an append that followed the link
    // would land in it and change "precious".
    logtest::WriteBytes(elsewhere + L"\\ryxsetup.log", "precious");
    const std::wstring mainFolder = f.main.substr(0, f.main.size() - 1);
    if (c.linkFolder) {
      ASSERT_TRUE(wineside::MakeSymlink(elsewhere, mainFolder)) << c.name;
    } else {
      ASSERT_TRUE(CreateDirectoryW(mainFolder.c_str(), nullptr));
      ASSERT_TRUE(
          CreateHardLinkW(f.mainLog.c_str(), (elsewhere + L"\\ryxsetup.log").c_str(), nullptr));
    }
    {
      // The inner scope destroys the log before the bytes are compared, so anything written as
      // late as its destructor would be seen too.
      CCmpLog log(kVerboseName, f.verbose.c_str(), f.main.c_str());
      log.SetVerbose(c.verbose);
      EXPECT_EQ(log.Open(), LOG_ERR_OPEN) << c.name;
      log.WriteHeader();
      log.WriteLine(ROUTE_BOTH, LEVEL_ERROR, nullptr, 0, L"lost\r\n");
      log.WriteFooter(1);
      log.Close();
    }
    EXPECT_EQ(ReadBytes(elsewhere + L"\\ryxsetup.log"), "precious") << c.name;
    // The link goes, not what it points at.
    if (c.linkFolder) wineside::RunUnix({"/bin/rm", wineside::UnixPath(mainFolder)});
  }
}

}  // namespace

namespace {

// An announced step stays open until a verbose line ends it; lines for the
// main log alone leave it as it was. The same with and without the verbose
// file, since the run asks it either way.
TEST(CmpLog, AnnouncedStepStaysOpenUntilALineEnds) {
  // VerboseLineOpen must follow the lines sent to the verbose routes, not the file: with verbose 0
  // nothing is written there, yet the answers are the same.
  for (int verbose : {0, 1}) {
    LogFolders f;
    CCmpLog log(kVerboseName, f.verbose.c_str(), f.main.c_str());
    log.SetVerbose(verbose);
    ASSERT_EQ(log.Open(), LOG_OK);
    EXPECT_FALSE(log.VerboseLineOpen());
    log.WriteLine(ROUTE_VERBOSE_LOCATED, LEVEL_NONE, L"stub", 1, L"Extracting %s... ", L"files");
    EXPECT_TRUE(log.VerboseLineOpen()) << verbose;
    log.WriteLine(ROUTE_MAIN, LEVEL_ERROR, nullptr, 0, L"Unable to extract.\r\n");
    EXPECT_TRUE(log.VerboseLineOpen()) << verbose;
    log.WriteLine(ROUTE_VERBOSE, LEVEL_NONE, nullptr, 0, L"Failed!\r\n");
    EXPECT_FALSE(log.VerboseLineOpen()) << verbose;
    log.WriteLine(ROUTE_VERBOSE_LOCATED, LEVEL_NONE, L"stub", 2, L"Checking... ");
    // ROUTE_BOTH counts as a verbose line too. Its text both starts and finishes with line ends,
    // so the step announced just before is closed.
    log.WriteLine(ROUTE_BOTH, LEVEL_ERROR, nullptr, 0, L"\r\n\r\n%s\r\n\r\n", L"stopped");
    EXPECT_FALSE(log.VerboseLineOpen()) << verbose;
    EXPECT_EQ(log.Close(), LOG_OK);
  }
}

}  // namespace
