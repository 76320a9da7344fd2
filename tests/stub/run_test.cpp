// The run's own pieces in-process: the setup utility's argument text and
// command line, the hold on the extracted utility, the progress callback and window, the disk-space
// message.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "definition/ryxpkg.h"
#include "ryxpack/ryxpack.h"
#include "ryxzip/ryxzip.h"
#include "stub/run_messages.h"
#include "stub/setup_launch.h"
#include "support/support.h"
#include "ui/ui.h"

namespace {

// A package file with a definition (and package data) in the temporary folder.
class PackageFile {
 public:
  // Builds a real package file and loads it back, so the tests read a definition that went through
  // the packer. An empty argument leaves its element or entry out altogether. Failures are
  // reported with EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  PackageFile(const std::string& command, const std::string& params, const std::string& data) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs running at the same time apart, the counter keeps
    // packages within one process apart.
    path_ = std::wstring(temp) + L"run-unit-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++count_) + L".exe";
    std::string xml =
        "<ryx_package version=\"2.0.1.0\"><filename>p.exe</filename><installation><install>";
    if (!command.empty()) xml += "<command>" + command + "</command>";
    if (!params.empty()) xml += "<command_params>" + params + "</command_params>";
    xml += "</install></installation></ryx_package>";
    std::vector<ryxpack::PackEntry> entries(1);
    entries[0].name = "component.xml";
    entries[0].data.assign(xml.begin(), xml.end());
    // Without data the package has a single entry, so the cases with an empty data field also
    // cover a package that has no argument map.
    if (!data.empty()) {
      entries.emplace_back();
      entries.back().name = "ryx_data.xml";
      entries.back().data.assign(data.begin(), data.end());
    }
    ryxpack::PackOptions options;
    // The file is only loaded, never started, so two bytes are enough in front of the package
    // data.
    options.stub = {'M', 'Z'};
    std::string error;
    EXPECT_TRUE(ryxpack::BuildPackageFile(entries, options, path_.c_str(), nullptr, &error))
        << error;
    EXPECT_TRUE(package_.Load(path_.c_str(), L"component.xml", L"en"));
  }
  ~PackageFile() {
    // Reset comes before the delete, because a file still open without delete sharing could not be
    // removed.
    package_.Reset();
    DeleteFileW(path_.c_str());
  }
  // The reference is valid only as long as this object lives.
  const RyxPkg& Package() const { return package_; }

 private:
  static inline int count_ = 0;
  std::wstring path_;
  RyxPkg package_;
};

// The source is an upper-case /S while the case using it passes /s, so a match proves that case is
// ignored.
const char kMapSilent[] =
    "<ryx_pkg_data><installation><install><commandline_arg_map><map source=\"/S\" "
    "dest=\"-silent\"/>"
    "</commandline_arg_map></install></installation></ryx_pkg_data>";

// A replacement that is two arguments of the utility.
const char kMapTwoWords[] =
    "<ryx_pkg_data><installation><install><commandline_arg_map><map source=\"/s\" dest=\"/quiet "
    "/norestart\"/>"
    "</commandline_arg_map></install></installation></ryx_pkg_data>";

// One row of the table: the first three texts after the name go into a PackageFile, commandLine
// goes to BuildSetupArguments, and ok and expected describe the outcome.
struct ArgumentCase {
  const char* name;
  const char* command;
  const char* params;
  // Text of the entry ryx_data.xml; empty means the package has no such entry.
  const char* data;
  // The package's own full command line. Its first token is the program path, which is dropped and
  // never passed on.
  const wchar_t* commandLine;
  bool ok;
  // Begins in the middle of a quoted path: the command is followed by a closing quote whose
  // opening partner BuildSetupCommandLine puts before the folder. A refused case expects an empty
  // string.
  const wchar_t* expected;
};

// The expected text is command, closing quote, blank, parameters, then a blank before each token,
// so empty parameters leave two blanks in a row. Tokens are quoted again where needed, but mapped
// text goes in as written, so "/quiet /norestart" stays two arguments. The refused commands would
// leave the extraction folder: bin\..\..\x.exe goes down one level and up two, and a quote inside
// the command would end the quoted path early.
const ArgumentCase kArgumentCases[] = {
    {"two_flags", "setup.exe", "", "", L"\"C:\\pkg\\p.exe\" /s /f", true, L"setup.exe\"  /s /f"},
    {"program_path_only", "setup.exe", "", "", L"C:\\pkg\\p.exe", true, L"setup.exe\" "},
    {"parameters_first", "setup.exe", "-q -x", "", L"p.exe /s", true, L"setup.exe\" -q -x /s"},
    {"blank_token_quoted", "setup.exe", "", "", L"p.exe \"C:\\a b\\c\" /f", true,
     L"setup.exe\"  \"C:\\a b\\c\" /f"},
    {"inner_quote_escaped", "setup.exe", "", "", L"p.exe \"say \\\"hi\" /s", true,
     L"setup.exe\"  \"say \\\"hi\" /s"},
    {"trailing_backslash_doubled", "setup.exe", "", "", L"p.exe \"C:\\a b\\\\\"", true,
     L"setup.exe\"  \"C:\\a b\\\\\""},
    {"empty_token_kept", "setup.exe", "", "", L"p.exe \"\" /f", true, L"setup.exe\"  \"\" /f"},
    {"backslashes_without_quote_unchanged", "setup.exe", "", "", L"p.exe C:\\a\\ /f", true,
     L"setup.exe\"  C:\\a\\ /f"},
    {"mapped_ignoring_case", "setup.exe", "", kMapSilent, L"p.exe /s /f", true,
     L"setup.exe\"  -silent /f"},
    {"mapped_text_as_written", "setup.exe", "", kMapTwoWords, L"p.exe /s", true,
     L"setup.exe\"  /quiet /norestart"},
    {"command_in_subfolder", "bin\\setup.exe", "", "", L"p.exe /s", true, L"bin\\setup.exe\"  /s"},
    {"no_install_command", "", "", "", L"p.exe /s", false, L""},
    {"command_climbs_out", "..\\..\\windows\\system32\\cmd.exe", "", "", L"p.exe /s", false, L""},
    {"command_climbs_from_subfolder", "bin\\..\\..\\x.exe", "", "", L"p.exe /s", false, L""},
    {"command_with_drive", "C:\\windows\\system32\\cmd.exe", "", "", L"p.exe /s", false, L""},
    {"command_drive_relative", "C:x.exe", "", "", L"p.exe /s", false, L""},
    {"command_leading_backslash", "\\windows\\system32\\cmd.exe", "", "", L"p.exe /s", false, L""},
    {"command_share", "\\\\host\\share\\x.exe", "", "", L"p.exe /s", false, L""},
    {"command_leading_slash", "/windows/system32/cmd.exe", "", "", L"p.exe /s", false, L""},
    {"command_quote_ends_path", "..\"\\windows\\system32\\cmd.exe", "", "", L"p.exe /s", false,
     L""},
};

// An empty fixture is enough, as each case builds its own package in the test body.
class SetupArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(SetupArguments, AreBuiltFromCommandParametersAndMappedTokens) {
  const ArgumentCase& c = GetParam();
  PackageFile file(c.command, c.params, c.data);
  wchar_t out[kSetupCommandChars];
  EXPECT_EQ(BuildSetupArguments(file.Package(), c.commandLine, out, kSetupCommandChars), c.ok);
  // Checked for refused cases too: the buffer must then hold an empty string and no partial
  // command.
  EXPECT_STREQ(out, c.expected);
}

// The name field becomes part of the test name, so it may contain only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Run, SetupArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every token comes back whole from the split the utility makes of its line;
// tokens without blanks, tabs or quotes are written as they are.
TEST(SetupArgumentQuote, CommandLineToArgvWGivesTheTokenBack) {
  const struct {
    const wchar_t* token;
    const wchar_t* written;
  } cases[] = {
      {L"/s", L"/s"},
      {L"C:\\a\\", L"C:\\a\\"},
      {L"a\\\\b", L"a\\\\b"},
      {L"", L"\"\""},
      {L"Save your work /f", L"\"Save your work /f\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi", L"\"say \\\"hi\""},
      {L"\"", L"\"\\\"\""},
      {L"C:\\some folder\\", L"\"C:\\some folder\\\\\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"a\\\\\" c", L"\"a\\\\\\\\\\\" c\""},
      {L"\\\\host\\share\\x y", L"\"\\\\host\\share\\x y\""},
  };
  for (const auto& c : cases) {
    const std::wstring written = QuoteSetupArgument(c.token);
    EXPECT_EQ(written, c.written);
    // Behind a program path and before a last token, as on the utility's line.
    const std::wstring line = L"\"C:\\w\\setup.exe\" " + written + L" /last";
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_TRUE(argv);
    // Exactly three arguments show that the token was neither split at a blank nor ran into /last
    // through an unbalanced quote.
    ASSERT_EQ(count, 3) << std::wstring(c.token).size();
    EXPECT_STREQ(argv[1], c.token);
    EXPECT_STREQ(argv[2], L"/last");
    // CommandLineToArgvW returns the pointers and the strings in one block, so a single LocalFree
    // releases both.
    LocalFree(argv);
  }
}

// A text that does not fit is refused whole, never cut.
TEST(SetupArgumentsLimit, LongerThanTheBufferIsRefused) {
  PackageFile file("setup.exe", "", "");
  // This token alone fills the whole buffer, which leaves no room for the command or the
  // terminator.
  std::wstring line = L"p.exe " + std::wstring(kSetupCommandChars, L'a');
  // Filled with x, so a zero in the first place afterwards must have been written by the call.
  std::vector<wchar_t> out(kSetupCommandChars, L'x');
  EXPECT_FALSE(BuildSetupArguments(file.Package(), line.c_str(), out.data(), out.size()));
  EXPECT_EQ(out[0], L'\0');
  // The same text fits a buffer with room for it and its terminator.
  std::wstring fits = L"p.exe " + std::wstring(100, L'a');
  // "setup.exe\" " and " aaa...": 112 characters.
  EXPECT_FALSE(BuildSetupArguments(file.Package(), fits.c_str(), out.data(), 112));
  // The 112 characters plus the terminator make 113, the smallest capacity that is accepted.
  EXPECT_TRUE(BuildSetupArguments(file.Package(), fits.c_str(), out.data(), 113));
}

// Joins the folder with the output form of BuildSetupArguments. The opening quote is added here,
// completing the pair, and a folder that already ends in a backslash gets no second one.
TEST(SetupCommandLine, QuoteFolderOneBackslashArguments) {
  const struct {
    const wchar_t* folder;
    size_t capacity;
    bool ok;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\w", 64, true, L"\"C:\\w\\setup.exe\"  /s"},
      {L"C:\\w\\", 64, true, L"\"C:\\w\\setup.exe\"  /s"},
      {L"C:\\w", 21, true, L"\"C:\\w\\setup.exe\"  /s"},  // 20 characters and the terminator
      {L"C:\\w", 20, false, L""},
  };
  for (const auto& c : cases) {
    // The array is larger than the capacities that are passed in, so the limit under test is the
    // argument and not the array itself.
    wchar_t out[64];
    EXPECT_EQ(BuildSetupCommandLine(c.folder, L"setup.exe\"  /s", out, c.capacity), c.ok)
        << c.capacity;
    EXPECT_STREQ(out, c.expected);
  }
}

// -- Progress ------------------------------------------------------------------

// ---- The extracted utility, held until it starts ----

// An archive with two programs, extracted into a scratch folder.
class ExtractedUtility : public ::testing::Test {
 public:
  // Packs two programs, opens the archive and extracts it. The archive stays open during the test,
  // because Hold is given it along with the folder to tell which file belongs to the package.
  void SetUp() override {
    std::vector<ryxpack::PackEntry> entries(2);
    entries[0].name = "setup.exe";
    entries[0].data = Bytes("MZ the package's utility");
    // The entry uses a forward slash; one of the cases below asks for the same file with a
    // backslash and other letter case.
    entries[1].name = "bin/tool.exe";
    entries[1].data = Bytes("MZ the package's tool");
    ryxpack::PackOptions options;
    options.stub = {'M', 'Z'};
    std::string error;
    ASSERT_TRUE(ryxpack::BuildPackageFile(entries, options, package_.c_str(), nullptr, &error))
        << error;
    ASSERT_EQ(archive_.Open(package_.c_str(), true), ryxzip::ZIP_OK);
    ASSERT_EQ(archive_.ExtractAll(work_.Path().c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  }
  // Closes the archive before the members go, as its package file lies inside the scratch folder.
  void TearDown() override { archive_.Close(); }
  static ryxpack::Bytes Bytes(const std::string& text) {
    return ryxpack::Bytes(text.begin(), text.end());
  }
  // Replaces the whole content of a file in the work folder or creates it. The result is returned
  // for the caller to assert on, so a failed preparation is not mistaken for a test result.
  bool Write(const std::wstring& name, const std::string& text) {
    HANDLE h =
        CreateFileW(work_.File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    return ok;
  }

  // The order of these members matters: work_ and package_ are initialised from scratch_, so it
  // has to be declared first, and it is destroyed last.
  support::ScratchDir scratch_{L"held"};
  support::ScratchDir work_{L"work", scratch_.Path().c_str()};
  std::wstring package_ = scratch_.File(L"package.exe");
  ryxzip::ZIP_File archive_;
};

TEST_F(ExtractedUtility, HeldItCanBeStartedButNotReplacedRenamedDeletedOrWritten) {
  const std::wstring utility = work_.File(L"setup.exe");
  // Written before the hold, so the replacing move has a real source and can fail only because of
  // its target.
  ASSERT_TRUE(Write(L"other.exe", "MZ another program"));
  HeldSetupUtility held;
  ASSERT_TRUE(held.Hold(archive_, work_.Path().c_str(), L"setup.exe"));
  EXPECT_TRUE(held.Held());
  EXPECT_FALSE(
      MoveFileExW(work_.File(L"other.exe").c_str(), utility.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(MoveFileW(utility.c_str(), work_.File(L"moved.exe").c_str()));
  EXPECT_FALSE(DeleteFileW(utility.c_str()));
  // Share mode 7 is read, write and delete together. The caller forbids nothing, so the refusal
  // comes from the hold not sharing write access.
  EXPECT_EQ(CreateFileW(utility.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // What the start of a program asks for.
  HANDLE image =
      CreateFileW(utility.c_str(), GENERIC_READ | GENERIC_EXECUTE,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  // This open does not share writing, so it would fail if the hold itself had write access to the
  // file.
  EXPECT_NE(image, INVALID_HANDLE_VALUE);
  if (image != INVALID_HANDLE_VALUE) CloseHandle(image);
  EXPECT_FALSE(MoveFileW(work_.Path().c_str(), scratch_.File(L"moved").c_str()))
      << "its folder was renamed";
  held.Release();
  EXPECT_FALSE(held.Held());
  // The delete that was refused above now succeeds, which ties the refusals to the hold and not to
  // the file's rights.
  EXPECT_TRUE(DeleteFileW(utility.c_str()));

  // In a subfolder, every folder on its way is held.
  ASSERT_TRUE(held.Hold(archive_, work_.Path().c_str(), L"bin/tool.exe"));
  EXPECT_FALSE(MoveFileW(work_.File(L"bin").c_str(), work_.File(L"moved").c_str()));
  EXPECT_FALSE(MoveFileW(work_.Path().c_str(), scratch_.File(L"moved").c_str()));
  held.Release();
  // With the hold released, the subfolder can be renamed again.
  EXPECT_TRUE(MoveFileW(work_.File(L"bin").c_str(), work_.File(L"moved").c_str()));
}

// Hold accepts a command only if it names an entry of the archive and the file on disk still has
// that entry's bytes and a single name. Each case changes one of these things after extraction.
TEST_F(ExtractedUtility, OnlyTheEntrysOwnFileIsHeld) {
  struct Case {
    const char* what;
    const wchar_t* command;
    // Expected both as the result of Hold and as the state Held reports, so a refusal must not
    // leave a partial hold behind.
    bool held;
    // Runs between extraction and hold; null leaves the files as extracted. An ASSERT inside ends
    // only this function, so the loop goes on after a failed change. It reaches the fixture
    // through a plain reference, which is why the fixture's members are public.
    void (*change)(ExtractedUtility& test);
  } const cases[] = {
      {"as extracted", L"setup.exe", true, nullptr},
      {"in a subfolder, any case and separator", L"BIN\\Tool.exe", true, nullptr},
      {"same size, other bytes", L"setup.exe", false,
       [](ExtractedUtility& t) { ASSERT_TRUE(t.Write(L"setup.exe", "MZ the package's UTILITY")); }},
      {"other size", L"setup.exe", false,
       [](ExtractedUtility& t) { ASSERT_TRUE(t.Write(L"setup.exe", "MZ")); }},
      {"gone", L"setup.exe", false,
       [](ExtractedUtility& t) { ASSERT_TRUE(DeleteFileW(t.work_.File(L"setup.exe").c_str())); }},
      {"a second name", L"setup.exe", false,
       [](ExtractedUtility& t) {
         // A hard link gives the file a second name outside the work folder. The bytes are still
         // the entry's, so the name count alone must cause the refusal.
         ASSERT_TRUE(CreateHardLinkW(t.scratch_.File(L"second.exe").c_str(),
                                     t.work_.File(L"setup.exe").c_str(), nullptr));
       }},
      {"not in the package", L"other.exe", false,
       [](ExtractedUtility& t) { ASSERT_TRUE(t.Write(L"other.exe", "MZ another program")); }},
      {"outside the folder", L"..\\package.exe", false, nullptr},
  };
  // The last two commands name files that do exist on disk, other.exe in the work folder and
  // package.exe one level up, so a simple check for existence would wrongly accept them.
  for (const Case& c : cases) {
    // Each case starts from a fresh extraction, so a changed or deleted file does not reach the
    // next one.
    support::RemoveTree(work_.Path());
    ASSERT_TRUE(CreateDirectoryW(work_.Path().c_str(), nullptr));
    ASSERT_EQ(archive_.ExtractAll(work_.Path().c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
    // The second name lies outside the removed tree and has to go separately. The result is
    // ignored, since the file is usually not there.
    DeleteFileW(scratch_.File(L"second.exe").c_str());
    if (c.change) c.change(*this);
    HeldSetupUtility held;
    EXPECT_EQ(held.Hold(archive_, work_.Path().c_str(), c.command), c.held) << c.what;
    EXPECT_EQ(held.Held(), c.held) << c.what;
  }
}

// Runs the callback against a real progress bar control, so the position is read back from the
// control itself.
class ProgressBar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registers the progress bar's window class, without which the window below could not be
    // created.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // No range is set, so the control keeps its default of 0 to 100 and positions read as
    // percentages.
    bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_POPUP, 0, 0, 100, 10, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_TRUE(bar_);
  }
  void TearDown() override { DestroyWindow(bar_); }
  int Position() const { return static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0)); }
  HWND bar_ = nullptr;
};

TEST_F(ProgressBar, PositionIsSetBeforeEachEntry) {
  const struct {
    uint32_t count;
    // The position is the entry's number times 100 divided by the count, rounded down: 1 of 3
    // gives 33, 2 of 3 gives 66, and the last entry reaches 100.
    std::vector<int> positions;
  } cases[] = {{4, {25, 50, 75, 100}}, {3, {33, 66, 100}}, {1, {100}}};
  for (const auto& c : cases) {
    // Entry numbers start at 1, so the expected position is at i - 1.
    for (uint32_t i = 1; i <= c.count; ++i) {
      ryxzip::ZIP_ExtractProgress progress = {i, c.count, L"x"};
      EXPECT_TRUE(OnExtractProgress(bar_, &progress));
      EXPECT_EQ(Position(), c.positions[i - 1]) << i << " of " << c.count;
    }
  }
  ryxzip::ZIP_ExtractProgress progress = {1, 2, L"x"};
  EXPECT_TRUE(OnExtractProgress(nullptr, &progress));  // silent runs have no bar
}

// The window sits centred over its owner, halves rounded toward zero.
TEST(ProgressWindow, IsCentredOverItsOwner) {
  // Odd sizes, so that a half can come up when the window is centred.
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 101, 53, 641, 407,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  HWND window = CreateProgressWindow(owner);
  ASSERT_TRUE(window);
  RECT own, self;
  GetWindowRect(owner, &own);
  GetWindowRect(window, &self);
  const int width = self.right - self.left, height = self.bottom - self.top;
  // Integer division cuts toward zero even if the window is larger than its owner: a difference of
  // -5 gives -2, where rounding down would give -3.
  EXPECT_EQ(self.left, own.left + ((own.right - own.left) - width) / 2);
  EXPECT_EQ(self.top, own.top + ((own.bottom - own.top) - height) / 2);
  EXPECT_TRUE(IsWindowVisible(window));
  HWND bar = GetProgressBar(window);
  ASSERT_TRUE(bar);
  HoldProgressWindow(window, 100, 50);
  // Once the hold returns, the bar must be at the 100 that was passed in.
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
  // The owned window goes first, since destroying an owner also destroys the windows it owns.
  DestroyWindow(window);
  DestroyWindow(owner);
}

// -- Disk space message --------------------------------------------------------

TEST(DiskSpaceMessage, NumbersAreWrittenInFullSixtyFourBits) {
  wchar_t text[4096];
  // Both numbers need more than 32 bits: cut short they would read 705032704 and 1. Their
  // difference would be 705032703 either way, so only the first two numbers in the text reveal a
  // cut.
  FormatDiskSpaceMessage(5000000000ull, 4294967297ull, text, 4096);
  EXPECT_STREQ(
      text,
      L"Not enough disk space is available to extract the package:\n\n5000000000 bytes required\n\n"
      L"4294967297 bytes available\n\nPlease make 705032703 bytes available and try again.");
  // When need and space are equal, the amount still to be freed is 0.
  FormatDiskSpaceMessage(7, 7, text, 4096);
  EXPECT_NE(
      std::wstring(text).find(L"\n\n7 bytes required\n\n7 bytes available\n\nPlease make 0 bytes"),
      std::wstring::npos);
}

}  // namespace
