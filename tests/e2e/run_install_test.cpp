// Silent installs of the real stub under Wine, with the recording setup
// utility: exit codes, the utility's command line and folder, the working
// folder, "/instpath:", "/dryrun" and two installs at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>

#include "e2e/run_util.h"

namespace {

using runtest::BuildPackage;
using runtest::Package;
using runtest::PackageRecipe;
using runtest::ReportValue;
using runtest::RunPackage;

std::string ReturnMap(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string xml = "<ryx_pkg_data><installation><install><returncode_map>";
  for (const auto& [source, dest] : rows)
    xml += "<map source=\"" + source + "\" dest=\"" + dest + "\"/>";
  return xml + "</returncode_map></install></installation></ryx_pkg_data>";
}

std::string TempFolder() {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n > 0 && temp[n - 1] == L'\\') temp[n - 1] = L'\0';
  return runtest::Narrow(temp);
}

// The working folder: a GUID folder right under the temporary folder.
bool IsGuidWorkFolder(const std::string& folder) {
  const std::string temp = TempFolder();
  if (_strnicmp(folder.c_str(), temp.c_str(), temp.size()) != 0) return false;
  static const std::regex kGuid(
      R"(\\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  return std::regex_match(folder.substr(temp.size()), kGuid);
}

struct ExitCase {
  const char* name;
  int setupExit;
  const char* map;  // "source=dest" or ""
  const wchar_t* extraArgs;
  DWORD expected;
};

class SilentExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SilentExit, ExitCodeIsTheTranslatedValue) {
  const ExitCase& c = GetParam();
  e2e::ScratchDir dir(L"exit");
  PackageRecipe spec;
  spec.tag = L"exit";
  std::string map = c.map;
  if (!map.empty()) {
    size_t eq = map.find('=');
    spec.dataXml = ReturnMap({{map.substr(0, eq), map.substr(eq + 1)}});
  }
  Package package = BuildPackage(dir, spec);
  auto outcome = RunPackage(dir, package, std::wstring(L"/s") + c.extraArgs,
                            {L"RYX_SETUP_EXIT=" + std::to_wstring(c.setupExit)});
  EXPECT_EQ(outcome.exitCode, c.expected);
  EXPECT_FALSE(outcome.report.empty()) << "the setup utility did not run";
}

const ExitCase kExitCases[] = {
    {"success", 1, "", L"", 1},
    {"failure", 0, "", L"", 0},
    {"mapped_3010_to_2", 3010, "3010=2", L"", 2},
    {"unmapped_passes", 5, "", L"", 5},
    {"mapped_0_to_1", 0, "0=1", L"", 1},
    {"dosretcode_of_0", 0, "", L" /dosretcode", 1},
    {"dosretcode_of_1", 1, "", L" /dosretcode", 0},
    {"dosretcode_of_5", 5, "", L" /dosretcode", 0},
    // A crash code is the utility's own code: passed through, not failed.
    {"crash_code_passes", -1073741819, "", L"", 0xC0000005u},
    {"dosretcode_of_crash_code", -1073741819, "", L" /dosretcode", 0},
    {"msiretcode_of_1", 1, "", L" /msiretcode", 0},
    {"msiretcode_of_0", 0, "", L" /msiretcode", 1603},
    {"msiretcode_of_2_mapped_from_3010", 3010, "3010=2", L" /msiretcode", 3010},
    {"msiretcode_of_3", 3, "", L" /msiretcode", 1602},
    {"msiretcode_of_5", 5, "", L" /msiretcode", 5},
    {"msiretcode_after_dosretcode", 0, "", L" /dosretcode /msiretcode", 1603},
    {"dosretcode_after_msiretcode", 0, "", L" /msiretcode /dosretcode", 1},
};
INSTANTIATE_TEST_SUITE_P(Run, SilentExit, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
  const char* name;
  std::wstring args;                  // the stub's own arguments
  std::optional<std::string> params;  // command parameters
  std::string argMap;                 // ryx_data.xml, or empty
  std::string expectedTail;           // after the quote that closes the utility's path
};

class SetupCommandLine : public ::testing::TestWithParam<CommandCase> {};

// The utility gets: quote, working folder, backslash, command, quote, blank,
// parameters, then each of the stub's tokens after a blank, mapped, unquoted.
TEST_P(SetupCommandLine, IsBuiltFromTheStubsOwnArguments) {
  const CommandCase& c = GetParam();
  e2e::ScratchDir dir(L"cmd");
  PackageRecipe spec;
  spec.tag = L"cmd";
  spec.params = c.params;
  spec.dataXml = c.argMap;
  Package package = BuildPackage(dir, spec);
  auto outcome = RunPackage(dir, package, c.args, {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, 1u);
  const std::string cwd = ReportValue(outcome.report, "cwd");
  EXPECT_TRUE(IsGuidWorkFolder(cwd)) << cwd;
  EXPECT_EQ(ReportValue(outcome.report, "cmdline"), "\"" + cwd + "\\setup.exe\"" + c.expectedTail);
  EXPECT_FALSE(runtest::Exists(runtest::Wide(cwd))) << "working folder left behind: " << cwd;
}

const std::string kMapSilent =
    "<ryx_pkg_data><installation><install><commandline_arg_map>"
    "<map source=\"/S\" "
    "dest=\"-silent\"/></commandline_arg_map></install></installation></ryx_pkg_data>";

const CommandCase kCommandCases[] = {
    {"two_flags", L"/s /f", std::nullopt, "", "  /s /f"},
    {"blank_inside_argument", L"/s \"C:\\some folder\\x\"", std::nullopt, "",
     "  /s \"C:\\some folder\\x\""},
    {"mapped_argument", L"/s /f", std::nullopt, kMapSilent, "  -silent /f"},
    {"parameters_first", L"/s", std::string("-q -log x"), "", " -q -log x /s"},
};
INSTANTIATE_TEST_SUITE_P(Run, SetupCommandLine, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ArgvCase {
  const char* name;
  std::wstring args;           // the stub's own arguments, as a caller writes them
  runtest::Lines utilityArgs;  // what the utility's split of its line gives
};

class SetupArgv : public ::testing::TestWithParam<ArgvCase> {};

// The utility splits its line into the very tokens the stub was given.
TEST_P(SetupArgv, UtilityGetsTheCallersTokens) {
  const ArgvCase& c = GetParam();
  e2e::ScratchDir dir(L"argv");
  PackageRecipe spec;
  spec.tag = L"argv";
  Package package = BuildPackage(dir, spec);
  auto outcome = RunPackage(dir, package, c.args, {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_EQ(runtest::ReportArgs(outcome.report), c.utilityArgs)
      << ReportValue(outcome.report, "cmdline");
}

const ArgvCase kArgvCases[] = {
    {"message_with_blanks",
     L"/s /reboot_message \"Save your work /f\"",
     {"/s", "/reboot_message", "Save your work /f"}},
    // The quote inside the value must not swallow the "/s" behind it.
    {"inner_quote", L"/reboot_message \"say \\\"hi\" /s", {"/reboot_message", "say \"hi", "/s"}},
    {"trailing_backslash", L"/s \"C:\\some folder\\\\\"", {"/s", "C:\\some folder\\"}},
    {"backslashes_before_quote", L"/s \"a\\\\\\\"b c\"", {"/s", "a\\\"b c"}},
    {"empty", L"/s \"\" /f", {"/s", "", "/f"}},
    {"tab", L"/s \"a\tb\"", {"/s", "a\tb"}},
};
INSTANTIATE_TEST_SUITE_P(Run, SetupArgv, ::testing::ValuesIn(kArgvCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MissingUtilityCase {
  const char* name;
  const char* map;  // "source=dest" or ""
  std::wstring args;
  DWORD expected;
};

class MissingUtility : public ::testing::TestWithParam<MissingUtilityCase> {};

// A utility that cannot be started gave no code: the map does not apply, the
// run fails and nothing is recorded.
TEST_P(MissingUtility, RunFailsUnmappedAndRecordsNothing) {
  const MissingUtilityCase& c = GetParam();
  e2e::ScratchDir dir(L"nostart");
  PackageRecipe spec;
  spec.tag = L"nostart";
  spec.command = "missing.exe";
  std::string map = c.map;
  if (!map.empty()) {
    size_t eq = map.find('=');
    spec.dataXml = ReturnMap({{map.substr(0, eq), map.substr(eq + 1)}});
  }
  Package package = BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto outcome = RunPackage(dir, package, c.args + L" /verbose_log", {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, c.expected);
  const std::wstring key =
      std::wstring(L"Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\") +
      package.fileName + L".sys";
  HKEY opened = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
  if (opened) RegCloseKey(opened);
  const std::string log = runtest::ReadVerboseLog(package);
  EXPECT_NE(log.find("**CRITICAL** - Unable to start setup utility - missing.exe\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Translating return code"), std::string::npos) << log;
  EXPECT_EQ(log.find("Copying component definition"), std::string::npos) << log;
  EXPECT_NE(log.find("Return Code (0)\r\n"), std::string::npos) << log;
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

const MissingUtilityCase kMissingUtilityCases[] = {
    {"unmapped", "", L"/s", 0},
    {"zero_mapped_to_one", "0=1", L"/s", 0},
    {"zero_mapped_to_two", "0=2", L"/s /reboot", 0},
    {"zero_mapped_to_one_dosretcode", "0=1", L"/s /dosretcode", 1},
    {"zero_mapped_to_one_msiretcode", "0=1", L"/s /msiretcode", 1603},
};
INSTANTIATE_TEST_SUITE_P(Run, MissingUtility, ::testing::ValuesIn(kMissingUtilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommandPlaceCase {
  const char* name;
  std::string command;   // {W}: the working folder, {WND}: it without its drive
  bool inPackageFolder;  // the recorder lies in "bin\" instead of beside the definition
  DWORD expected;
  const char* reason = "";  // what the trace says was refused
};

class InstallCommandPlace : public ::testing::TestWithParam<CommandPlaceCase> {};

// Each refused command names the package's own recorder by a way out of the
// working folder (and back, so that a climbing one would really run): it is
// refused while the command line is built, before anything is started.
TEST_P(InstallCommandPlace, OnlyCommandsInsideTheWorkingFolderRun) {
  const CommandPlaceCase& c = GetParam();
  e2e::ScratchDir dir(L"place");
  const std::wstring work = dir.File(L"work");
  const std::string workA = runtest::Narrow(work);
  std::string command = c.command;
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{W}", workA}, {"{WND}", workA.substr(2)}}) {
    const size_t at = command.find(key);
    if (at != std::string::npos) command.replace(at, key.size(), value);
  }
  PackageRecipe spec;
  spec.tag = L"place";
  spec.command = command;
  if (c.inPackageFolder) {
    spec.withSetup = false;
    ryxpack::PackEntry setup;
    setup.name = "bin/setup.exe";
    setup.source = support::SiblingProgram(L"ryx_setuprec.exe");
    spec.extra.push_back(setup);
  }
  Package package = BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto outcome =
      RunPackage(dir, package, L"/s /verbose_log /instpath:" + work, {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, c.expected) << command;
  EXPECT_EQ(outcome.report.empty(), c.expected == 0) << command;
  EXPECT_FALSE(runtest::Exists(work));
  const std::string log = runtest::ReadVerboseLog(package);
  const bool refused =
      log.find("Building installation command line... Failed!\r\n") != std::string::npos;
  EXPECT_EQ(refused, c.expected == 0) << log;
  if (refused) {
    const std::string why = "    - The install command [" + command + "] was refused: " + c.reason;
    EXPECT_NE(log.find(why), std::string::npos) << why << "\n" << log;
  }
  EXPECT_EQ(log.find("Executing setup utility") != std::string::npos, c.expected != 0) << log;
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

constexpr char kLeaves[] = "it leaves the working folder (\"..\") or names a device.";
const CommandPlaceCase kCommandPlaceCases[] = {
    {"beside_the_definition", "setup.exe", false, 1},
    {"in_a_subfolder", "bin\\setup.exe", true, 1},
    {"up_and_back", "..\\work\\setup.exe", false, 0, kLeaves},
    {"down_up_and_back", "bin\\..\\..\\work\\bin\\setup.exe", true, 0, kLeaves},
    {"drive", "{W}\\setup.exe", false, 0, "it names a drive or a stream (a colon)."},
    {"leading_backslash", "{WND}\\setup.exe", false, 0, "it starts at the root of a drive."},
    {"quote_ends_the_path", "..\"\\work\\setup.exe", false, 0, "it holds a quote."},
};
INSTANTIATE_TEST_SUITE_P(Run, InstallCommandPlace, ::testing::ValuesIn(kCommandPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A silent dry run starts nothing and goes on as if the utility returned 1;
// a no-prompt dry run starts the utility.
TEST(RunDryRun, SilentStandsInForTheUtilityNoPromptRunsIt) {
  e2e::ScratchDir dir(L"dry");
  PackageRecipe spec;
  spec.tag = L"dry";
  spec.dataXml = ReturnMap({{"1", "4"}});
  Package package = BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto silent = RunPackage(dir, package, L"/s /dryrun /verbose_log", {L"RYX_SETUP_EXIT=0"});
  EXPECT_EQ(silent.exitCode, 4u);
  EXPECT_TRUE(silent.report.empty());
  // The trace says that no utility gave the code.
  std::string log = runtest::ReadVerboseLog(package);
  EXPECT_NE(log.find("    - Dry run: exit code 1 stood in for the setup utility, translated to 4."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Setup utility command line"), std::string::npos) << log;
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto noPrompt =
      RunPackage(dir, package, L"/noprompt /dryrun /verbose_log", {L"RYX_SETUP_EXIT=0"});
  EXPECT_EQ(noPrompt.exitCode, 0u);
  EXPECT_FALSE(noPrompt.report.empty());
  log = runtest::ReadVerboseLog(package);
  EXPECT_NE(log.find("    - Setup utility exit code 0, translated to 0."), std::string::npos)
      << log;
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

// "/instpath:" to a missing folder: made with its parents, used, removed
// with every level the run made; the caller's folder above them stays.
TEST(RunInstPath, MissingFolderIsCreatedUsedAndRemoved) {
  e2e::ScratchDir dir(L"instnew");
  PackageRecipe spec;
  spec.tag = L"instnew";
  Package package = BuildPackage(dir, spec);
  const std::wstring folder = dir.File(L"a\\b\\work");
  auto outcome =
      RunPackage(dir, package, L"/s \"/instpath:" + folder + L"\"", {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_EQ(ReportValue(outcome.report, "cwd"), runtest::Narrow(folder));
  EXPECT_FALSE(runtest::Exists(folder));
  EXPECT_FALSE(runtest::Exists(dir.File(L"a")));
  EXPECT_TRUE(runtest::Exists(package.path));
}

// "/instpath:" to a folder that holds the caller's files: they survive;
// what the run put there goes.
TEST(RunInstPath, ExistingFolderKeepsTheCallersFiles) {
  e2e::ScratchDir dir(L"instold");
  PackageRecipe spec;
  spec.tag = L"instold";
  ryxpack::PackEntry nested;
  nested.name = "sub/data.bin";
  nested.data = runtest::BytesOf("payload");
  spec.extra.push_back(nested);
  Package package = BuildPackage(dir, spec);
  const std::wstring folder = dir.File(L"mine");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(folder + L"\\keep.txt", "caller's"));
  auto outcome = RunPackage(dir, package, L"/s /instpath:" + folder, {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_EQ(ReportValue(outcome.report, "cwd"), runtest::Narrow(folder));
  std::string kept;
  EXPECT_TRUE(e2e::ReadWholeFile(folder + L"\\keep.txt", kept));
  EXPECT_EQ(kept, "caller's");
  EXPECT_FALSE(runtest::Exists(folder + L"\\setup.exe"));
  EXPECT_FALSE(runtest::Exists(folder + L"\\component.xml"));
  EXPECT_FALSE(runtest::Exists(folder + L"\\sub"));
}

// The caller's current folder removed by another program while the
// utility runs: the run cannot go back there, says so, moves to the system
// folder and still removes its working folder (a new temporary one, or a
// new "/instpath:" folder).
TEST(RunCallerFolder, RemovedDuringTheRunTheWorkingFolderStillGoes) {
  for (bool instPath : {false, true}) {
    e2e::ScratchDir dir(L"callergone");
    PackageRecipe spec;
    spec.tag = L"callergone";
    Package package = BuildPackage(dir, spec);
    const std::wstring caller = dir.File(L"caller");
    ASSERT_TRUE(CreateDirectoryW(caller.c_str(), nullptr));
    const std::wstring folder = dir.File(L"work");
    std::wstring args = L"/s /verbose_log";
    if (instPath) args += L" \"/instpath:" + folder + L"\"";
    DeleteFileW(runtest::VerboseLogPath(package).c_str());
    auto outcome =
        RunPackage(dir, package, args, {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_RMDIR=" + caller}, caller);
    EXPECT_EQ(outcome.exitCode, 1u) << instPath;
    ASSERT_FALSE(runtest::Exists(caller)) << "the utility did not remove the caller's folder";
    const std::string work = ReportValue(outcome.report, "cwd");
    ASSERT_FALSE(work.empty());
    EXPECT_FALSE(runtest::Exists(runtest::Wide(work))) << instPath << ": " << work << " was left";
    const std::string log = runtest::ReadVerboseLog(package);
    EXPECT_NE(
        log.find("Restoring current directory " + runtest::Narrow(caller) + "... Failed!\r\n"),
        std::string::npos)
        << log;
  }
}

// Two packages installed at the same time: both succeed, in two working
// folders, and both verbose logs hold a whole session.
TEST(RunConcurrent, TwoSilentInstallsAtOnceBothSucceed) {
  e2e::ScratchDir dir(L"twice");
  PackageRecipe spec;
  spec.tag = L"twice";
  Package first = BuildPackage(dir, spec);
  Package second = BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(first).c_str());
  DeleteFileW(runtest::VerboseLogPath(second).c_str());
  runtest::RunOutcome a, b;
  std::thread other(
      [&] { b = RunPackage(dir, second, L"/s /verbose_log", {L"RYX_SETUP_EXIT=1"}); });
  a = RunPackage(dir, first, L"/s /verbose_log", {L"RYX_SETUP_EXIT=1"});
  other.join();
  EXPECT_EQ(a.exitCode, 1u);
  EXPECT_EQ(b.exitCode, 1u);
  const std::string cwdA = ReportValue(a.report, "cwd"), cwdB = ReportValue(b.report, "cwd");
  EXPECT_TRUE(IsGuidWorkFolder(cwdA)) << cwdA;
  EXPECT_TRUE(IsGuidWorkFolder(cwdB)) << cwdB;
  EXPECT_NE(cwdA, cwdB);
  for (const Package* p : {&first, &second}) {
    const std::string log = runtest::ReadVerboseLog(*p);
    EXPECT_EQ(log.find("Source:          " + p->fileNameA + "\r\n"), 77u) << log;
    EXPECT_NE(log.find("Return Code (1)\r\n" + std::string(75, '=') + "\r\n\r\n"),
              std::string::npos)
        << log;
  }
  // Each header reaches the shared main log in one piece.
  std::string main;
  ASSERT_TRUE(e2e::ReadWholeFile(runtest::LogFolder() + L"ryxsetup.log", main));
  for (const Package* p : {&first, &second}) {
    const std::regex header(
        std::string(75, '=') +
        "\r\nSource:          " + std::regex_replace(p->fileNameA, std::regex(R"(\.)"), R"(\.)") +
        "\r\nVersion:         3\\.4\\.0\\.0\r\nLog Date:        [^\r\n]+\r\n\r\n"
        "Log Session Start\\.\\.\\.\r\n\r\n");
    EXPECT_TRUE(std::regex_search(main, header)) << p->fileNameA;
  }
}

// Entries of the list of files Windows deletes at the next restart that lie
// in the folder.
std::wstring Upper(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::vector<std::wstring> PendingDeletesIn(const std::wstring& folder) {
  const std::wstring wanted = Upper(folder);
  std::vector<std::wstring> found;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return found;
  }
  DWORD bytes = 0, type = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes) ==
          ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &bytes) == ERROR_SUCCESS) {
      for (size_t i = 0; i < bytes / sizeof(wchar_t);) {
        const std::wstring item(data.data() + i);
        if (!item.empty() && Upper(item).find(wanted) != std::wstring::npos) found.push_back(item);
        i += item.size() + 1;
      }
    }
  }
  RegCloseKey(key);
  return found;
}

// A file the utility leaves open in the working folder for a moment after it
// ends: waited for, then removed with the folder, nothing left for the next
// restart. One held longer than the wait goes at the next restart instead.
TEST(RunCleanUp, FileHeldAfterTheUtilityEndedIsWaitedForBriefly) {
  e2e::ScratchDir dir(L"held");
  PackageRecipe spec;
  spec.tag = L"held";
  Package package = BuildPackage(dir, spec);

  auto brief = RunPackage(dir, package, L"/s", {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_HOLD=600"});
  EXPECT_EQ(brief.exitCode, 1u);
  const std::wstring briefFolder = runtest::Wide(ReportValue(brief.report, "cwd"));
  ASSERT_TRUE(IsGuidWorkFolder(runtest::Narrow(briefFolder))) << runtest::Narrow(briefFolder);
  EXPECT_FALSE(runtest::Exists(briefFolder));
  EXPECT_TRUE(PendingDeletesIn(briefFolder).empty());

  // Held until the checks below are done (at most a minute), however long
  // the run takes on a busy machine.
  const std::wstring releaseName = L"ryx_held_release_" + std::to_wstring(GetCurrentProcessId());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
  ASSERT_NE(release, nullptr);
  auto held = RunPackage(
      dir, package, L"/s",
      {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_HOLD=60000", L"RYX_SETUP_RELEASE=" + releaseName});
  EXPECT_EQ(held.exitCode, 1u);
  const std::wstring heldFolder = runtest::Wide(ReportValue(held.report, "cwd"));
  ASSERT_TRUE(IsGuidWorkFolder(runtest::Narrow(heldFolder))) << runtest::Narrow(heldFolder);
  // The run ended while the file was still held (so its wait has a bound).
  EXPECT_TRUE(runtest::Exists(heldFolder + L"\\held.dat"));
  // The held file, the program the holder runs from, and their folder.
  const std::vector<std::wstring> pending = PendingDeletesIn(heldFolder);
  EXPECT_EQ(pending.size(), 3u);
  EXPECT_TRUE(std::any_of(pending.begin(), pending.end(), [](const std::wstring& p) {
    return Upper(p).find(L"\\HELD.DAT") != std::wstring::npos;
  }));
  // Gone once the holder lets go.
  SetEvent(release);
  CloseHandle(release);
  for (int i = 0; i < 100 && runtest::Exists(heldFolder); ++i) {
    DeleteFileW((heldFolder + L"\\held.dat").c_str());
    DeleteFileW((heldFolder + L"\\setup.exe").c_str());
    RemoveDirectoryW(heldFolder.c_str());
    Sleep(100);
  }
}

}  // namespace

namespace {

// After a silent install whose value is 2 the restart follows "/reboot"
// alone, with string 708 and the "/t" time-out; nothing asks.
TEST(RunSilentReboot, RestartOnlyWithTheRebootOption) {
  e2e::ScratchDir dir(L"reboot");
  PackageRecipe spec;
  spec.tag = L"reboot";
  spec.stub = L"ryxstub_probeseam.exe";
  Package package = BuildPackage(dir, spec);
  const struct {
    const wchar_t* args;
    const wchar_t* request;
  } cases[] = {
      {L"/s", nullptr},
      {L"/s /reboot", L"Brelmont Setup is initiating a reboot of your system.|0|1|1"},
      {L"/s /r /t 45 /reboot_message \"Back soon\"", L"Back soon|45|1|1"},
  };
  for (const auto& c : cases) {
    const std::wstring record = dir.File(L"restart.txt");
    DeleteFileW(record.c_str());
    auto outcome = RunPackage(dir, package, c.args,
                              {L"RYX_SETUP_EXIT=2", L"RYX_FAKE_RESTART_REPORT=" + record});
    EXPECT_EQ(outcome.exitCode, 2u);
    std::string bytes;
    const bool requested = e2e::ReadWholeFile(record, bytes);
    EXPECT_EQ(requested, c.request != nullptr) << runtest::Narrow(c.args);
    if (requested && c.request) {
      EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2),
                c.request);
    }
  }
}

// The restart is written after the session's footer, to both logs; a request
// the system refuses leaves its Windows error there too.
TEST(RunSilentReboot, RequestAndItsFailureAreLogged) {
  e2e::ScratchDir dir(L"rebootlog");
  PackageRecipe spec;
  spec.tag = L"rebootlog";
  spec.stub = L"ryxstub_probeseam.exe";
  Package package = BuildPackage(dir, spec);
  const struct {
    const char* name;
    const wchar_t* args;
    std::vector<std::wstring> env;
    DWORD requestedTimeout;
    std::vector<std::string> tail;  // the verbose log's last lines
  } cases[] = {
      {"granted",
       L"/s /verbose_log /reboot /t 400000000 /reboot_message \"Back soon\"",
       {},
       315360000,
       {"Restart requested: time-out 315360000 seconds, message of 9 characters."}},
      {"refused",
       L"/s /verbose_log /reboot",
       {L"RYX_FAKE_RESTART_REFUSED=1115"},
       0,
       {"Restart requested: time-out 0 seconds, message of 53 characters.",
        "**ERROR** - Unable to restart the system: the shutdown request failed (Windows error "
        "1115)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(runtest::VerboseLogPath(package).c_str());
    const std::wstring record = dir.File(L"restart.txt");
    DeleteFileW(record.c_str());
    std::vector<std::wstring> env = c.env;
    env.push_back(L"RYX_SETUP_EXIT=2");
    env.push_back(L"RYX_FAKE_RESTART_REPORT=" + record);
    auto outcome = RunPackage(dir, package, c.args, env);
    EXPECT_EQ(outcome.exitCode, 2u);
    std::string bytes;
    if (c.env.empty()) {
      ASSERT_TRUE(e2e::ReadWholeFile(record, bytes));
      const std::wstring request(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
      EXPECT_EQ(request, L"Back soon|" + std::to_wstring(c.requestedTimeout) + L"|1|1");
    }
    // From the footer's return code to the end of the file.
    const std::vector<std::string> footer = runtest::Footer(2);
    std::vector<std::string> expected(footer.begin() + 3, footer.end() - 1);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.push_back("");  // the last line's end
    const std::string log = runtest::ReadVerboseLog(package);
    const size_t at = log.rfind("Return Code (");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(runtest::CompareLog(log.substr(at), expected, {}), "");
  }
}

}  // namespace
