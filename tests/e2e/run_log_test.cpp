// The logs of install runs compared whole, line by line: a successful run and
// each way a run can stop. These tests read the shared main log, so they run
// alone (RUN_SERIAL); each finds its session by its package's file name.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "e2e/run_util.h"
#include "support/held_file.h"
#include "support/support.h"
#include "ryxzip/ryxzip.h"
#include "ui/resources/resource.h"
#include "uidriver/uidriver.h"

namespace {

using runtest::Footer;
using runtest::Lines;

// Reads the string table of the test program itself, so the expected texts hold only while this
// executable links the same string resources as the stub. A string that cannot be loaded gives n =
// 0 and an empty result, not a failure here; the log comparison shows it later.
std::string StubText(UINT id) {
  wchar_t text[32768];
  int n = LoadStringW(GetModuleHandleW(nullptr), id, text, 32768);
  return runtest::Narrow(std::wstring(text, n > 0 ? n : 0));
}

// Relative to HKLM, which Registered() writes in front of {KEY}. A package's key is this base, its
// file name and ".sys".
const char kKeyBase[] = "Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\";

// Gives the drive without a trailing backslash, such as "C:", because the line in Registered()
// brings its own. The zeroed buffer makes an unset variable come back as an empty string.
std::string SystemDrive() {
  wchar_t drive[MAX_PATH] = {};
  GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH);
  return runtest::Narrow(drive);
}

// The verbose lines of the steps up to the setup utility.
Lines StepsBeforeSetup(bool tpmStructure = false) {
  // Positions in this list matter: callers replace, cut or insert by index. Without the TPM
  // structure, 4 is "Creating extraction directory", 7 is "Locating component definition" and 10,
  // the last, is "Building installation command line". A step added here moves those positions for
  // the callers too. {W} is filled in from the values map that a test hands to CompareLog, while
  // {T} is in none of these maps and is left to CompareLog itself.
  Lines lines = {"{T}Validating WMI service is available... Done.",
                 "{T}Checking for virtualized environment... Done.", "{T}Checking TPM state...",
                 "{T}    - Retrieving SMBIOS table... Done."};
  // This line appears only when the SMBIOS table holds the TPM structure. It takes index 4 and
  // moves every later step down by one.
  if (tpmStructure) lines.push_back("{T}    - Reading TPM state... Done.");
  Lines rest = {"{T}Creating extraction directory... Done.",
                "{T}Changing current directory to extraction directory [{W}]... Done.",
                "{T}Verifying required disk space is available... Done.",
                "{T}Locating component definition XML file... Done.",
                "{T}Extracting component contents... Done.",
                "{T}Extracting configuration file... Done.",
                "{T}Building installation command line... Done."};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// The main log's share of starting the utility. Expected main-log lines carry no {T} entries, so
// the command line trace is found only in ExecutedVerbose().
Lines Executed() {
  return {"", "Executing setup utility - setup.exe...", "", "Setup utility completed.", ""};
}

// The verbose log's lines of the same: the command line in the trace.
Lines ExecutedVerbose(const char* command = "setup.exe") {
  return {"",
          std::string("Executing setup utility - ") + command + "...",
          "",
          "{T}    - Setup utility command line: {CMD}",
          "Setup utility completed.",
          ""};
}

// The translation, the utility's own code beside the value it became.
Lines Translated(int code, int value) {
  // Ends with the heading "Updating component data...", so Registered() has to follow it directly.
  // A run without a code from the utility cannot use this helper and lists that heading on its
  // own.
  return {"{T}Translating return code... Done.",
          "{T}    - Setup utility exit code " + std::to_string(code) + ", translated to " +
              std::to_string(value) + ".",
          "{T}Updating component data..."};
}

// "...Done." has no blank before "Done" here, unlike the other steps. The logs are compared
// exactly, so the spacing has to stay.
Lines Registered() {
  return {"{T}    - Copying component definition XML to {SYS}\\RYXSYSTEM\\ryxxml\\...Done.",
          "{T}    - Creating registry key HKLM\\{KEY}...Done."};
}

// Appends the parts in the order given and adds no separator; blank lines between sections have to
// be in the parts themselves.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The lines of a run that stopped, then its footer with the value 0 (the
// footer follows the last line end, so the file's final empty line goes).
Lines Stopped(Lines lines) {
  // Only one empty line is dropped. {"**ERROR** - ", "", text, "", ""} therefore keeps one blank
  // line before the footer, and {""} shrinks to the footer alone.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return Join({lines, Footer(0)});
}

// The working folder named in the verbose log.
std::string WorkFolderOf(const std::string& verbose) {
  // The pattern needs the bracket, so "Creating extraction directory..." does not match and the
  // name comes from the "Changing current directory" line. A run that stopped before that step
  // gives an empty string, which the tests read as "no working folder was made".
  std::smatch m;
  static const std::regex kLine(R"(extraction directory \[([^\]]*)\])");
  return std::regex_search(verbose, m, kLine) ? m[1].str() : std::string();
}

// The defaults describe a plain silent install, and a case states only what differs. name and
// exitCode have no default, so a case must set them or be copied from one that did.
struct LogCase {
  const char* name;
  std::wstring stub = L"ryxstub.exe";
  std::string command = "setup.exe";
  std::string dataXml;
  // The cases that expect a "Reading TPM state" line pair the fake SMBIOS table with a firmware
  // path in place of this driver path.
  std::string expectedPath = "driver:ryxtest";
  bool definitionByName = false;
  std::string definitionVersion = "2.0.1.0";
  bool damagedEntry = false;
  std::wstring args = L"/s /verbose_log";
  std::vector<std::wstring> env;
  // A flag and not an entry in env, because the content size is known only once the test has built
  // the package.
  bool freeEqualsContent = false;
  bool longArgument = false;  // an argument that leaves the utility's line no room
  std::optional<std::string> params;
  // No case changes this. Where 0 is expected, it therefore cannot be the utility's own code: the
  // run stopped before the utility or could not start it.
  int setupExit = 1;
  DWORD exitCode;
  Lines main;     // after the main header
  Lines verbose;  // after the verbose header
  // False means that the test does not demand a removed folder: either the run stopped before
  // making one, or it leaves one behind that the test clears away itself.
  bool folderRemoved = true;
};

// SMBIOS table: one type-224 structure with TPM state 1, then the end.
const wchar_t kTpmTable[] = L"RYX_FAKE_SMBIOS=E00500000100007F0400000000";

// Most cases are copies of "ok" (a run that reaches its end) or "guest" (a run stopped by a check)
// with a few fields replaced. A change to either one reaches its copies, so look at what they
// inherit, above all stub, env, exitCode and folderRemoved.
std::vector<LogCase> Cases() {
  const std::string tpm = StubText(IDS_TPM_CAUTION);
  const std::string wmi = StubText(IDS_WMI_MISSING);
  const std::string extractFailed = StubText(IDS_EXTRACT_FAILED);
  std::vector<LogCase> cases;

  LogCase ok;
  ok.name = "success";
  ok.exitCode = 1;
  // The main log gets the start and end of the utility and the footer; the steps, the translation
  // and the registration are expected in the verbose log alone.
  ok.main = Join({Executed(), Footer(1)});
  ok.verbose = Join({StepsBeforeSetup(),
                     ExecutedVerbose(),
                     Translated(1, 1),
                     Registered(),
                     {"{T}Restoring current directory {S}... Done."},
                     Footer(1)});
  cases.push_back(ok);

  // Same table as in the caution case below, but "/ignore_tpm" lets the run go on. The main log's
  // lines stay those of "ok", so the bypass leaves no warning there; the verbose log differs only
  // by the line for the TPM structure.
  LogCase bypass = ok;
  bypass.name = "tpm_caution_bypassed";
  bypass.stub = L"ryxstub_probeseam.exe";
  bypass.expectedPath = "FIRMWARE:System:bios";
  bypass.args = L"/s /verbose_log /ignore_tpm";
  bypass.env = {kTpmTable};
  bypass.verbose = Join({StepsBeforeSetup(true),
                         ExecutedVerbose(),
                         Translated(1, 1),
                         Registered(),
                         {"{T}Restoring current directory {S}... Done."},
                         Footer(1)});
  cases.push_back(bypass);

  // The run ends before its first traced step, so both logs hold just their header and a footer
  // with 0. No folder line is written, so WorkFolderOf() finds nothing to check.
  LogCase disabled;
  disabled.name = "install_disabled";
  disabled.dataXml =
      "<ryx_pkg_data><settings><value name=\"DISABLE_INSTALL_BUTTON\" "
      "value=\"1\"/></settings></ryx_pkg_data>";
  disabled.exitCode = 0;
  disabled.main = Stopped({""});
  disabled.verbose = Stopped({""});
  disabled.folderRemoved = false;
  cases.push_back(disabled);

  LogCase guest;
  guest.name = "virtual_guest";
  guest.stub = L"ryxstub_probeseam.exe";
  guest.env = {L"RYX_FAKE_CS_MANUFACTURER=VMware, Inc."};
  guest.exitCode = 0;
  const std::string guestText =
      "Execution currently not supported in Server Virtualized Guest operating systems.";
  guest.main = Stopped({"**ERROR** - ", "", guestText, "", ""});
  // A step writes its name first and its result later. When the check stops the run in between,
  // the error lands on the same line, behind "environment... "; in the main log, which lacks the
  // step, it starts a line of its own.
  guest.verbose =
      Stopped({"{T}Validating WMI service is available... Done.",
               "{T}Checking for virtualized environment... **ERROR** - ", "", guestText, "", ""});
  guest.folderRemoved = false;
  cases.push_back(guest);

  // That maker's hypervisor reports the model "Virtual Machine"; its own
  // laptops and tablets are physical machines and install.
  LogCase hyperV = guest;
  hyperV.name = "microsoft_virtual_machine";
  // The expected logs are those of "guest", text included. Together with the next case this shows
  // that the model decides for this manufacturer, as the manufacturer is the same in both.
  hyperV.env = {L"RYX_FAKE_CS_MANUFACTURER=Microsoft Corporation",
                L"RYX_FAKE_CS_MODEL=Virtual Machine"};
  cases.push_back(hyperV);

  LogCase surface = ok;
  surface.name = "microsoft_physical_machine";
  surface.stub = L"ryxstub_probeseam.exe";
  // The BIOS manufacturer is set as well, so the run has to pass with both makers matching and
  // only the model differing from a virtual machine's.
  surface.env = {L"RYX_FAKE_CS_MANUFACTURER=Microsoft Corporation",
                 L"RYX_FAKE_CS_MODEL=Travel Notebook 5",
                 L"RYX_FAKE_BIOS_MANUFACTURER=Microsoft Corporation"};
  cases.push_back(surface);

  // The service is the first thing checked, so the verbose log holds a single step, with the error
  // written on its unfinished line.
  LogCase wmiOff = guest;
  wmiOff.name = "wmi_service_not_running";
  wmiOff.env = {L"RYX_FAKE_WMI=0"};
  wmiOff.main = Stopped({"**ERROR** - ", "", wmi, "", ""});
  wmiOff.verbose =
      Stopped({"{T}Validating WMI service is available... **ERROR** - ", "", wmi, "", ""});
  cases.push_back(wmiOff);

  // A silent run has nobody to ask, so the caution becomes an error and the value 0. The TPM step
  // had already written "Done.", which is why the error starts a new line here, unlike in the two
  // cases above. The run stops before the extraction directory is created.
  LogCase caution = guest;
  caution.name = "tpm_caution_stops_silent_run";
  caution.expectedPath = "firmware:system";
  caution.env = {kTpmTable};
  caution.main = Stopped({"**ERROR** - ", "", tpm, "", ""});
  caution.verbose =
      Stopped({"{T}Validating WMI service is available... Done.",
               "{T}Checking for virtualized environment... Done.", "{T}Checking TPM state...",
               "{T}    - Retrieving SMBIOS table... Done.", "{T}    - Reading TPM state... Done.",
               "**ERROR** - ", "", tpm, "", ""});
  cases.push_back(caution);

  // Space equal to the content is still too little: the check wants more than the content size.
  // Required and available are then the same number, which is why the {DISK} text asks for 0 more
  // bytes. Clearing env drops the fake manufacturer of "guest", which would stop the run earlier.
  // The working folder exists by then and stays behind, so the inherited folderRemoved = false is
  // needed.
  LogCase disk = guest;
  disk.name = "free_space_equal_to_content";
  disk.env = {};
  disk.freeEqualsContent = true;
  disk.main = Stopped({"**ERROR** - {DISK}", ""});
  disk.verbose = Stopped({"{T}Validating WMI service is available... Done.",
                          "{T}Checking for virtualized environment... Done.",
                          "{T}Checking TPM state...", "{T}    - Retrieving SMBIOS table... Done.",
                          "{T}Creating extraction directory... Done.",
                          "{T}Changing current directory to extraction directory [{W}]... Done.",
                          "{T}Verifying required disk space is available... Failed!", ""});
  cases.push_back(disk);

  // A definition that is not found does not stop the run. The main log gets an error and the step
  // says "Failed!", yet the utility runs, the component is registered and the value is still 1.
  LogCase noEntry = ok;
  noEntry.name = "definition_entry_not_found";
  noEntry.definitionByName = true;
  noEntry.definitionVersion = "1.0";
  noEntry.main = Join(
      {{"**ERROR** - Unable to locate component definition XML file."}, Executed(), Footer(1)});
  Lines steps = StepsBeforeSetup();
  // Index 7 is the "Locating" step as long as the list is built without the TPM line.
  steps[7] = "{T}Locating component definition XML file... Failed!";
  noEntry.verbose = Join({steps,
                          ExecutedVerbose(),
                          Translated(1, 1),
                          Registered(),
                          {"{T}Restoring current directory {S}... Done."},
                          Footer(1)});
  cases.push_back(noEntry);

  // Extraction fails after the folder was made. No "Restoring current directory" line is expected,
  // but folderRemoved stays true from "ok", so the working folder still has to be gone.
  LogCase damaged = ok;
  damaged.name = "damaged_entry";
  damaged.damagedEntry = true;
  damaged.exitCode = 0;
  damaged.main = Stopped({"**ERROR** - " + extractFailed, ""});
  Lines before = StepsBeforeSetup();
  // Takes indexes 0 to 7, up to and including "Locating component definition"; the failed
  // extraction at index 8 is then written by hand.
  damaged.verbose = Lines(before.begin(), before.begin() + 8);
  damaged.verbose.push_back("{T}Extracting component contents... Failed!");
  damaged.verbose.push_back(
      "{T}    - The entry [zz_damaged.bin] was not extracted: archive result -6 (its CRC-32 "
      "differs), Windows error 0.");
  damaged.verbose.push_back("");
  damaged.verbose = Stopped(damaged.verbose);
  cases.push_back(damaged);

  // This run fails but is not cut short: it still updates the component data and restores the
  // folder, so the footer is joined directly and not through Stopped(). Nothing was installed, so
  // the lines of Registered() are absent. The value is 0 although RYX_SETUP_EXIT asks for 1, since
  // no utility ran to return it.
  LogCase missing = ok;
  missing.name = "setup_utility_missing";
  missing.command = "missing.exe";
  missing.exitCode = 0;
  const Lines notStarted = {"",
                            "Executing setup utility - missing.exe...",
                            "",
                            "**CRITICAL** - Unable to start setup utility - missing.exe",
                            "",
                            "Brelmont Package Setup was unable to start the installation program - "
                            "missing.exe.  Installation will not continue."};
  missing.main = Join({notStarted, Footer(0)});
  // Nothing to translate: the utility gave no code.
  Lines notStartedVerbose = notStarted;
  // Index 3 is right behind the blank line after "Executing setup utility", where
  // ExecutedVerbose() has the command line too. The trace comes before the start is tried, so a
  // failed start shows it as well.
  notStartedVerbose.insert(notStartedVerbose.begin() + 3,
                           "{T}    - Setup utility command line: {CMD}");
  missing.verbose =
      Join({StepsBeforeSetup(),
            notStartedVerbose,
            {"{T}Updating component data...", "{T}Restoring current directory {S}... Done."},
            Footer(0)});
  cases.push_back(missing);

  // The map's 0 to 1 is for the utility's own 0, not for a start failure.
  LogCase missingMapped = missing;
  // Expects exactly the logs and the value of the case before. Had the map been applied to the
  // failure's 0, the exit code would be 1 and a translation line would appear.
  missingMapped.name = "setup_utility_missing_zero_mapped_to_one";
  missingMapped.dataXml =
      "<ryx_pkg_data><installation><install><returncode_map><map source=\"0\" dest=\"1\"/>"
      "</returncode_map></install></installation></ryx_pkg_data>";
  cases.push_back(missingMapped);

  // The command is refused in the last step before the start, so there is no "Executing" line and
  // the value is 0. The folder was already made and has to be removed, as folderRemoved from "ok"
  // demands.
  LogCase outside = ok;
  outside.name = "install_command_outside_the_working_folder";
  outside.command = "..\\..\\windows\\system32\\cmd.exe";
  outside.exitCode = 0;
  outside.main = Stopped({"**ERROR** - Installation command line failed to build.", ""});
  steps = StepsBeforeSetup();
  steps.back() = "{T}Building installation command line... Failed!";
  steps.push_back("{T}    - The install command [" + outside.command +
                  "] was refused: it leaves the working folder (\"..\") or names a device.");
  steps.push_back("");
  outside.verbose = Stopped(steps);
  cases.push_back(outside);

  // Needs both settings: the long argument brings the utility's line close to the limit and the
  // 300 characters of parameters carry it over. The arithmetic is in the test body.
  LogCase tooLong = ok;
  tooLong.name = "command_line_too_long";
  tooLong.longArgument = true;
  tooLong.params = std::string(300, 'p');
  tooLong.exitCode = 0;
  tooLong.main = Stopped({"**ERROR** - Installation command line failed to build.", ""});
  steps = StepsBeforeSetup();
  steps.back() = "{T}Building installation command line... Failed!";
  steps.push_back(
      "{T}    - The install command [setup.exe] was refused: the command line would be longer "
      "than 32,767 characters.");
  steps.push_back("");
  tooLong.verbose = Stopped(steps);
  cases.push_back(tooLong);
  return cases;
}

class RunLog : public ::testing::TestWithParam<LogCase> {};

// Builds the package from the case, runs it and compares both logs. The verbose log has to be read
// before the expectations are complete, because the name of the working folder is known only from
// there and goes into {W} and {CMD}.
TEST_P(RunLog, BothLogsHoldExactlyTheRunsLines) {
  const LogCase& c = GetParam();
  e2e::ScratchDir dir(L"log");
  runtest::PackageRecipe spec;
  spec.tag = L"log";
  spec.stub = c.stub;
  spec.command = c.command;
  spec.dataXml = c.dataXml;
  spec.expectedPath = c.expectedPath;
  spec.definitionByName = c.definitionByName;
  spec.definitionVersion = c.definitionVersion;
  spec.params = c.params;
  // The stated checksum does not belong to the content, so the entry can be packed but fails its
  // CRC-32 check on extraction.
  if (c.damagedEntry) {
    ryxpack::PackEntry bad;
    bad.name = "zz_damaged.bin";
    bad.data = runtest::BytesOf("this content does not match its checksum");
    bad.crc = 0x12345678;
    spec.extra.push_back(bad);
  }
  runtest::Package package = runtest::BuildPackage(dir, spec);
  // Removes a log left at this path, so that what is read below comes from this run.
  DeleteFileW(runtest::VerboseLogPath(package).c_str());

  std::vector<std::wstring> env = c.env;
  env.push_back(L"RYX_SETUP_EXIT=" + std::to_wstring(c.setupExit));
  // Read from the finished package. The same number feeds the faked free space and the {DISK}
  // text, which keeps the two in step.
  const uint64_t content = ryxzip::GetArchiveContentSize(package.path.c_str());
  if (c.freeEqualsContent) env.push_back(L"RYX_FAKE_FREE_BYTES=" + std::to_wstring(content));
  std::wstring args = c.args;
  // With the argument added, args has 32,667 characters less the length of the package path, which
  // leaves 99 for quotes and blanks in the stub's own line. The utility's line holds the same
  // arguments plus 300 characters of parameters: 32,967 less the path length. For a path shorter
  // than 200 characters that is above 32,767 even before the working folder and the command are
  // counted.
  if (c.longArgument) {
    // The stub's own line stays within what Windows accepts (32,766
    // characters); the utility's, with the parameters in front, would not.
    args += L" " + std::wstring(32766 - 100 - package.path.size() - args.size(), L'a');
  }
  auto outcome = runtest::RunPackage(dir, package, args, env);
  EXPECT_EQ(outcome.exitCode, c.exitCode);

  const std::string verbose = runtest::ReadVerboseLog(package);
  const std::string work = WorkFolderOf(verbose);
  const std::string keyName = package.fileNameA + ".sys";
  const std::string c10 = std::to_string(content);
  // {CMD} without parameters has two blanks after the closing quote: one before the empty
  // parameters, one before the arguments. It uses c.args, without the long filler, which is enough
  // because the case with the filler is refused before a command line is logged. {S} is the
  // scratch folder, where the run starts and which it returns to.
  std::map<std::string, std::string> values = {
      {"{PKG}", package.fileNameA},
      {"{W}", work},
      {"{S}", runtest::Narrow(dir.Path())},
      {"{SYS}", SystemDrive()},
      {"{KEY}", kKeyBase + keyName},
      // Quote, folder, command, quote, blank, parameters, then the stub's own
      // arguments (none of which needs quotes here).
      {"{CMD}", "\"" + work + "\\" + c.command + "\" " + c.params.value_or("") + " " +
                    runtest::Narrow(c.args)},
      {"{DISK}", "Not enough disk space is available to extract the package:\n\n" + c10 +
                     " bytes required\n\n" + c10 +
                     " bytes available\n\nPlease make 0 bytes "
                     "available and try again."},
  };
  Lines mainExpected = runtest::MainHeader();
  mainExpected.insert(mainExpected.end(), c.main.begin(), c.main.end());
  Lines verboseExpected = runtest::VerboseHeader();
  verboseExpected.insert(verboseExpected.end(), c.verbose.begin(), c.verbose.end());
  const std::string main = runtest::MainLogSession(package);
  // CompareLog gives an empty string when all lines agree; otherwise its text becomes part of the
  // failure message, with the whole log behind it.
  EXPECT_EQ(runtest::CompareLog(main, mainExpected, values), "") << main;
  EXPECT_EQ(runtest::CompareLog(verbose, verboseExpected, values), "") << verbose;
  // The name must not be empty, or the check for a removed folder would pass without having looked
  // at the folder.
  if (c.folderRemoved) {
    EXPECT_FALSE(work.empty());
    EXPECT_FALSE(runtest::Exists(runtest::Wide(work))) << work;
  } else if (!work.empty()) {
    support::RemoveTree(runtest::Wide(work));  // a run that stops there leaves it, as designed
  }
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

// The lambda makes the case name part of the test name, so names have to be unique and may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Run, RunLog, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An interactive run with the TPM caution asks with OK and Cancel. OK goes on
// with a warning entry in both logs; Cancel stops before anything is
// extracted, with the error entry of a silent stop, and the run's value is 0.
struct CautionAnswer {
  const char* name;
  int button;
  std::wstring args;
  DWORD exitCode;
};

class RunLogTpmCaution : public ::testing::TestWithParam<CautionAnswer> {};

// Starts the stub directly and not through RunPackage, because the process has to be answered
// while it runs. The report path is passed in the environment, and whether that file exists
// afterwards tells if the utility ran.
TEST_P(RunLogTpmCaution, AnswerDecidesAndBothLogsSayIt) {
  const CautionAnswer& a = GetParam();
  const bool goOn = a.button == IDOK;
  e2e::ScratchDir dir(L"tpmask");
  runtest::PackageRecipe spec;
  spec.tag = L"tpmask";
  spec.stub = L"ryxstub_probeseam.exe";
  spec.expectedPath = "firmware:system";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  const std::wstring report = dir.File(L"report.txt");

  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(package.path, a.args, dir.Path(),
                         {kTpmTable, L"RYX_SETUP_EXIT=1", L"RYX_SETUP_REPORT=" + report}));
  // "#32770" is the window class of Windows dialogs, message boxes included. The process id keeps
  // a box of another stub with the same title from being taken.
  HWND box = uidriver::WaitForWindow(L"Brelmont Package Setup", 60000, stub.Id(), L"#32770");
  // The assertion below leaves the function at once, so the process has to be ended first or it
  // would outlive the test.
  if (!box) stub.Kill();
  ASSERT_NE(box, nullptr) << "no caution";
  EXPECT_EQ(runtest::Narrow(uidriver::MessageBoxText(box)), StubText(IDS_TPM_CAUTION));
  EXPECT_TRUE(uidriver::State(box, IDOK).exists);
  EXPECT_TRUE(uidriver::State(box, IDCANCEL).exists);
  EXPECT_TRUE(uidriver::Click(box, a.button));
  // Starts at a value that no case expects, so it cannot pass for a real exit code. The time-out
  // below is recorded without leaving the test, and the logs are still compared, which helps to
  // see how far the stub came.
  DWORD code = 0xFFFF;
  if (!stub.Wait(120000, code)) {
    stub.Kill();
    ADD_FAILURE() << "the stub did not end";
  }
  EXPECT_EQ(code, a.exitCode);
  EXPECT_EQ(runtest::Exists(report), goOn) << "the setup utility ran: " << runtest::Exists(report);

  const std::string tpm = StubText(IDS_TPM_CAUTION);
  const std::string verbose = runtest::ReadVerboseLog(package);
  const std::string work = WorkFolderOf(verbose);
  std::map<std::string, std::string> values = {
      {"{PKG}", package.fileNameA},
      {"{W}", work},
      {"{S}", runtest::Narrow(dir.Path())},
      {"{SYS}", SystemDrive()},
      {"{KEY}", kKeyBase + package.fileNameA + ".sys"},
      {"{CMD}", "\"" + work + "\\setup.exe\"  " + runtest::Narrow(a.args)},
      {"{TPM}", tpm},
  };
  Lines main = runtest::MainHeader();
  Lines verboseExpected = runtest::VerboseHeader();
  if (goOn) {
    Lines steps = StepsBeforeSetup(true);
    // With the TPM line in the list, index 4 is "Reading TPM state" and 5 is "Creating extraction
    // directory". The warning goes between them: the question is asked after the check and before
    // anything is created.
    steps.insert(steps.begin() + 5, {"**WARNING** - ", "", "{TPM}", ""});
    main = Join({main, {"**WARNING** - ", "", "{TPM}", ""}, Executed(), Footer(1)});
    verboseExpected = Join({verboseExpected,
                            steps,
                            ExecutedVerbose(),
                            Translated(1, 1),
                            Registered(),
                            {"{T}Restoring current directory {S}... Done."},
                            Footer(1)});
  } else {
    // The same entry as in the silent case "tpm_caution_stops_silent_run"; Stopped() takes one of
    // the two empty lines at its end.
    main = Join({main, Stopped({"**ERROR** - ", "", "{TPM}", "", ""})});
    verboseExpected = Join(
        {verboseExpected,
         Stopped({"{T}Validating WMI service is available... Done.",
                  "{T}Checking for virtualized environment... Done.", "{T}Checking TPM state...",
                  "{T}    - Retrieving SMBIOS table... Done.",
                  "{T}    - Reading TPM state... Done.", "**ERROR** - ", "", "{TPM}", "", ""})});
  }
  const std::string mainLog = runtest::MainLogSession(package);
  EXPECT_EQ(runtest::CompareLog(mainLog, main, values), "") << mainLog;
  EXPECT_EQ(runtest::CompareLog(verbose, verboseExpected, values), "") << verbose;
  // OK: the working folder was made and removed; Cancel: none was made.
  EXPECT_EQ(work.empty(), !goOn) << work;
  if (!work.empty()) {
    EXPECT_FALSE(runtest::Exists(runtest::Wide(work))) << work;
  }
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

// "/noprompt" does not suppress the caution. In the last case the run's value is still 0 and both
// footers say so; "/dosretcode" turns only the process exit code into 1.
const CautionAnswer kCautionAnswers[] = {
    {"ok_goes_on", IDOK, L"/noprompt /verbose_log", 1},
    {"cancel_stops", IDCANCEL, L"/noprompt /verbose_log", 0},
    {"cancel_stops_inverted", IDCANCEL, L"/noprompt /verbose_log /dosretcode", 1},
};
INSTANTIATE_TEST_SUITE_P(Run, RunLogTpmCaution, ::testing::ValuesIn(kCautionAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// With the WMI service of the prefix really stopped, the real stub stops with
// message 1051's text in both logs.
TEST(RunLogWmi, StoppedServiceEndsTheRunWithItsReport) {
  // Runs "net stop winmgmt" or "net start winmgmt" and waits up to a minute. The result says
  // whether net.exe could be started, not what it answered. The command line is kept in a
  // std::wstring because CreateProcessW needs a buffer that it may write to.
  auto net = [](const wchar_t* verb) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring exe = std::wstring(system) + L"\\net.exe";
    std::wstring line = L"\"" + exe + L"\" " + verb + L" winmgmt";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      return false;
    }
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
  };
  ASSERT_TRUE(net(L"stop"));
  e2e::ScratchDir dir(L"wmi");
  runtest::PackageRecipe spec;
  spec.tag = L"wmi";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto outcome = runtest::RunPackage(dir, package, L"/s /verbose_log", {L"RYX_SETUP_EXIT=1"});
  // The service is shared by everything in the prefix, so it is started again right after the run
  // and before the checks.
  net(L"start");
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.report.empty());
  const std::string wmi = StubText(IDS_WMI_MISSING);
  std::map<std::string, std::string> values = {{"{PKG}", package.fileNameA}};
  const Lines main = Join({runtest::MainHeader(), Stopped({"**ERROR** - ", "", "{WMI}", "", ""})});
  const Lines verbose = Join(
      {runtest::VerboseHeader(),
       Stopped({"{T}Validating WMI service is available... **ERROR** - ", "", "{WMI}", "", ""})});
  // Can be added after the expected lines are built, since placeholders are replaced only inside
  // CompareLog.
  values["{WMI}"] = wmi;
  EXPECT_EQ(runtest::CompareLog(runtest::MainLogSession(package), main, values), "");
  EXPECT_EQ(runtest::CompareLog(runtest::ReadVerboseLog(package), verbose, values), "");
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

// A reader of the main log holds the writers' turn byte, or a lock over the
// whole file, for the whole run: the install still ends with its value, and
// its session (footer included) and its verbose log are whole.
class RunLogHeldByReader : public ::testing::TestWithParam<const wchar_t*> {};

// Checks for the start line and the footer and does not compare line by line; the point is that a
// lock held throughout neither blocks the install nor cuts its session short.
TEST_P(RunLogHeldByReader, TheInstallEndsWithItsFooter) {
  e2e::ScratchDir dir(L"heldlog");
  runtest::PackageRecipe spec;
  spec.tag = L"heldlog";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  const std::wstring mainLog = runtest::LogFolder() + L"ryxsetup.log";
  if (!runtest::Exists(mainLog)) {
    // The reader opens the log that the machine already has.
    ASSERT_EQ(runtest::RunPackage(dir, package, L"/s", {L"RYX_SETUP_EXIT=1"}).exitCode, 1u);
  }
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  // Declared outside the block so that it outlives the reader. The lock ends with the block,
  // before MainLogSession reads the same file.
  runtest::RunOutcome outcome;
  {
    support::HeldFile reader(mainLog, GetParam());
    // Without this check, a lock that was not obtained would let the test pass without testing
    // anything.
    ASSERT_TRUE(reader.Held());
    outcome = runtest::RunPackage(dir, package, L"/s /verbose_log", {L"RYX_SETUP_EXIT=1"});
  }
  // Comes before the other checks, because an exit code or a log says nothing about an install
  // that had not ended.
  ASSERT_TRUE(outcome.ended) << "the install did not end while the log was held";
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_FALSE(outcome.report.empty());
  const std::string session = runtest::MainLogSession(package);
  EXPECT_NE(session.find("Log Session Start...\r\n"), std::string::npos) << session;
  EXPECT_NE(session.find("Return Code (1)\r\n"), std::string::npos) << session;
  const std::string verbose = runtest::ReadVerboseLog(package);
  EXPECT_NE(verbose.find("Restoring current directory"), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("Return Code (1)\r\n"), std::string::npos) << verbose;
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

// The parameter picks what the reader locks, "turn" for the writers' turn byte and "whole" for the
// entire file, and also serves as the test's name.
INSTANTIATE_TEST_SUITE_P(Run, RunLogHeldByReader, ::testing::Values(L"turn", L"whole"),
                         [](const auto& info) { return runtest::Narrow(info.param); });

}  // namespace
