// The install run's sequence in-process, one table of the ways it ends:
// the machine's answers, the person's answers and the setup utility's end
// come from the test, and each row checks the run's value, what it showed
// and asked, the lines of its log session, and what is left in its folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "definition/ryxpkg.h"
#include "e2e/run_util.h"
#include "log/cmplog.h"
#include "ryxzip/ryxzip.h"
#include "stub/register.h"
#include "stub/run_sequence.h"
#include "stub/setup_launch.h"
#include "e2e/e2e_util.h"
#include "support/support.h"
#include "ui/prompter.h"
#include "ui/resources/resource.h"

namespace {

// The machine as one row describes it. The run platform takes plain
// functions, so they read the row being run from here.
struct Machine {
  bool wmi = true;
  const wchar_t* maker = L"Quillfern Systems";
  const wchar_t* model = L"QF-100";
  bool tpmStructure = false;
  uint64_t freeBytes = 1ull << 40;
};
Machine machine;
int restarts = 0;

class TableProbes : public probes::SystemProbes {
 public:
  bool IsWmiServiceRunning() override { return machine.wmi; }
  void ReadManufacturers(probes::ManufacturerTexts& texts) override {
    texts = {};
    wcsncpy_s(texts.computerSystem, machine.maker, _TRUNCATE);
    wcsncpy_s(texts.computerSystemModel, machine.model, _TRUNCATE);
    wcsncpy_s(texts.bios, machine.maker, _TRUNCATE);
  }
  void ReadSmbiosTable(std::vector<BYTE>& bytes) override {
    // A TPM structure whose state (1) asks for the caution on a
    // "firmware:system" package.
    static const BYTE kTpmTable[] = {0xE0, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00,
                                     0x7F, 0x04, 0x00, 0x00, 0x00, 0x00};
    bytes.clear();
    if (machine.tpmStructure) bytes.assign(kTpmTable, kTpmTable + sizeof kTpmTable);
  }
};

RunPlatform TablePlatform() {
  RunPlatform platform;
  platform.makeProbes = [] { return std::unique_ptr<probes::SystemProbes>(new TableProbes()); };
  platform.freeBytes = [](uint64_t* bytes) {
    *bytes = machine.freeBytes;
    return true;
  };
  platform.reboot = [](const RunOptions&, Prompter&) { ++restarts; };
  return platform;
}

// Records what the run shows and asks, in order, and answers as the row says.
class RecordingPrompter : public Prompter {
 public:
  std::vector<std::string> seen;
  bool tpmAnswer = false;
  std::optional<bool> restartAnswer;  // none: the run's own answer stands

  void Tell(UINT textId, UINT, UINT) override { seen.push_back("tell " + std::to_string(textId)); }
  void TellOverWindow(const wchar_t*, UINT) override { seen.push_back("over window"); }
  void TellOverShownWindow(const wchar_t*, UINT) override { seen.push_back("over shown window"); }
  bool ConfirmTpmCaution() override {
    seen.push_back("tpm caution");
    return tpmAnswer;
  }
  bool AskRestart(bool unasked) override {
    seen.push_back("restart");
    return restartAnswer.value_or(unasked);
  }
  void WarnOfMedia(const std::function<bool()>&) override { seen.push_back("media"); }
  bool PickExtractFolder(wchar_t*) override {
    seen.push_back("pick");
    return false;
  }
  void OpenProgress() override { seen.push_back("progress"); }
  bool OnProgress(const ryxzip::ZIP_ExtractProgress&) override { return true; }
  void CompleteProgress() override { seen.push_back("progress complete"); }
  void CloseProgress() override { seen.push_back("progress closed"); }
  void HideOwner() override { seen.push_back("owner hidden"); }
  void EndWindows() override { seen.push_back("windows end"); }
  void EndOwner() override {
    seen.push_back("owner ends");
    ended_ = true;
  }
  bool OwnerEnded() const override { return ended_; }

 private:
  bool ended_ = false;
};

// Stands in for the setup utility's process.
class TableLauncher : public SetupLauncher {
 public:
  bool starts = true;
  DWORD exitCode = 1;
  int started = 0;
  bool Start(wchar_t*, const wchar_t*, bool) override {
    if (starts) ++started;
    return starts;
  }
  DWORD Wait() override { return exitCode; }
};

struct StopCase {
  const char* name;
  // The package.
  std::string command = "setup.exe";
  std::string expectedPath = "driver:ryxtest";
  bool damagedEntry = false;
  // The command line.
  bool silent = false;
  bool reboot = false;
  bool ownConfigFileMissing = false;
  // The machine, the person, the utility, another run.
  Machine machine;
  bool tpmAnswer = false;
  std::optional<bool> restartAnswer;
  bool utilityStarts = true;
  DWORD exitCode = 1;
  bool folderHeldByAnotherRun = false;
  // What the run does.
  int32_t value = 0;
  bool restartAllowed = false;
  bool utilityStarted = false;
  std::vector<std::string> prompts;
  // In this order in the run's session, each a part of a line: of the
  // verbose log (the step trace) and of the main log (the errors).
  std::vector<std::string> trace;
  std::vector<std::string> main;
};

const std::vector<std::string> kRunWindows = {"progress", "progress complete", "owner hidden",
                                              "windows end"};

// An install whose utility asks for a restart (2): the question comes while
// the window is hidden for the utility.
const std::vector<std::string> kRestartAsked = {"progress", "progress complete", "owner hidden",
                                                "restart", "windows end"};
const std::vector<std::string> kRestartTrace = {"Setup utility exit code 2, translated to 2.",
                                                "Return Code (2)"};

std::vector<std::string> With(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::vector<StopCase> Cases() {
  std::vector<StopCase> cases;
  StopCase c;

  c = {};
  c.name = "installed";
  c.value = 1;
  c.utilityStarted = true;
  c.prompts = kRunWindows;
  c.trace = {"Creating extraction directory... Done.",
             "Extracting component contents... Done.",
             "Executing setup utility - setup.exe...",
             "Setup utility exit code 1, translated to 1.",
             "Updating component data...",
             "Return Code (1)"};
  c.main = {"Executing setup utility - setup.exe...", "Return Code (1)"};
  cases.push_back(c);

  c = {};
  c.name = "no_install_command";
  c.command = "";
  c.trace = {"Return Code (0)"};
  c.main = {"Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "wmi_service_missing";
  c.machine.wmi = false;
  c.prompts = {"tell " + std::to_string(IDS_WMI_MISSING)};
  c.trace = {"Validating WMI service is available... ", "Windows Management Instrumentation",
             "Return Code (0)"};
  c.main = {"**ERROR**", "Windows Management Instrumentation", "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "virtual_guest";
  c.machine.maker = L"VMWare";
  c.prompts = {"tell " + std::to_string(IDS_VIRTUAL_GUEST)};
  c.trace = {"Checking for virtualized environment... ",
             "Execution currently not supported in Server Virtualized Guest", "Return Code (0)"};
  c.main = {"**ERROR**", "Execution currently not supported in Server Virtualized Guest",
            "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "tpm_caution_cancelled";
  c.expectedPath = "firmware:system";
  c.machine.tpmStructure = true;
  c.prompts = {"tpm caution"};
  c.trace = {"Checking TPM state...", "Reading TPM state... Done.", "TPM", "Return Code (0)"};
  c.main = {"**ERROR**", "TPM", "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "tpm_caution_accepted";
  c.expectedPath = "firmware:system";
  c.machine.tpmStructure = true;
  c.tpmAnswer = true;
  c.value = 1;
  c.utilityStarted = true;
  c.prompts = With({"tpm caution"}, kRunWindows);
  c.trace = {"Reading TPM state... Done.", "TPM", "Extracting component contents... Done.",
             "Return Code (1)"};
  c.main = {"**WARNING**", "TPM", "Return Code (1)"};
  cases.push_back(c);

  c = {};
  c.name = "tpm_caution_stops_a_silent_run";
  c.expectedPath = "firmware:system";
  c.machine.tpmStructure = true;
  c.silent = true;
  c.trace = {"Reading TPM state... Done.", "TPM", "Return Code (0)"};
  c.main = {"**ERROR**", "TPM", "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "disk_full";
  c.machine.freeBytes = 0;
  c.prompts = {"over window"};
  c.trace = {"Verifying required disk space is available... Failed!", "Return Code (0)"};
  c.main = {"**ERROR** - Not enough disk space is available", "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "entry_damaged";
  c.damagedEntry = true;
  c.prompts = {"progress", "over window", "progress closed", "owner ends"};
  c.trace = {"Extracting component contents... Failed!",
             "The entry [payload.dat] was not extracted: archive result", "Return Code (0)"};
  c.main = {"**ERROR** - Brelmont Package Setup was unable to extract the package properly.",
            "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "own_configuration_file_missing";
  c.ownConfigFileMissing = true;
  c.prompts = {"progress", "over window", "progress closed", "owner ends"};
  c.trace = {"Extracting component contents... Done.", "Copy CFG file returncode[0]",
             "The configuration file could not be copied from", "Return Code (0)"};
  c.main = {"Copy CFG file returncode[0]",
            "**ERROR** - Brelmont Package Setup was unable to extract the configuration file",
            "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "command_leaves_the_folder";
  c.command = "..\\setup.exe";
  c.prompts = kRunWindows;
  c.trace = {"Building installation command line... Failed!",
             "The install command [..\\setup.exe] was refused", "Return Code (0)"};
  c.main = {"**ERROR** - Installation command line failed to build.", "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "utility_not_started";
  c.utilityStarts = false;
  c.prompts = {"progress", "progress complete", "owner hidden", "over shown window", "windows end"};
  c.trace = {"Unable to start setup utility - setup.exe", "Updating component data...",
             "Return Code (0)"};
  c.main = {"**CRITICAL** - Unable to start setup utility - setup.exe", "Return Code (0)"};
  cases.push_back(c);

  c = {};
  c.name = "restart_answered_yes";
  c.exitCode = 2;
  c.restartAnswer = true;
  c.value = 2;
  c.restartAllowed = true;
  c.utilityStarted = true;
  c.prompts = kRestartAsked;
  c.trace = kRestartTrace;
  c.main = {"Return Code (2)"};
  cases.push_back(c);

  c = {};
  c.name = "restart_answered_no_over_the_option";
  c.exitCode = 2;
  c.reboot = true;
  c.restartAnswer = false;
  c.value = 2;
  c.restartAllowed = false;
  c.utilityStarted = true;
  c.prompts = kRestartAsked;
  c.trace = kRestartTrace;
  c.main = {"Return Code (2)"};
  cases.push_back(c);

  c = {};
  c.name = "silent_restart_follows_the_option";
  c.silent = true;
  c.reboot = true;
  c.exitCode = 2;
  c.value = 2;
  c.restartAllowed = true;
  c.utilityStarted = true;
  c.prompts = kRestartAsked;
  c.trace = kRestartTrace;
  c.main = {"Return Code (2)"};
  cases.push_back(c);

  c = {};
  c.name = "folder_held_by_another_run";
  c.folderHeldByAnotherRun = true;
  c.trace = {"Creating extraction directory... Failed!", "Return Code (0)"};
  c.main = {"**ERROR** - Unable to create extraction directory",
            "**ERROR** - Another installation is using the folder", "Return Code (0)"};
  cases.push_back(c);
  return cases;
}

std::wstring LogPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  ExpandEnvironmentStringsW(kLogFolder, folder, MAX_PATH);
  return std::wstring(folder) + name;
}

// The verbose log is named after the program.
std::wstring VerboseLogPath() {
  wchar_t program[MAX_PATH] = {};
  GetProgramFileName(program, MAX_PATH);
  return LogPath((std::wstring(program) + L".log").c_str());
}

// The part of the file written since `from` bytes.
std::string ReadFrom(const std::wstring& path, size_t from) {
  std::string all;
  support::ReadWholeFile(path, all);
  return all.size() > from ? all.substr(from) : std::string();
}

// Empty when every part is found on its own line, in order.
std::string MissingInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    if (found == std::string::npos)
      return "\"" + part + "\" not found after offset " + std::to_string(at);
    at = text.find('\n', found);
    if (at == std::string::npos) at = text.size();
  }
  return "";
}

std::vector<std::wstring> Names(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RunSequence, EachWayTheInstallEndsShowsLogsAndLeavesWhatItShould) {
  support::ScratchDir dir(L"runseq");
  const std::string softwareKey = "ryxseq-" + std::to_string(GetCurrentProcessId()) + ".sys";
  const std::wstring recordKey = kRegistrationBasePath + runtest::Wide(softwareKey);
  const std::wstring verbosePath = VerboseLogPath();
  const std::wstring mainPath = LogPath(L"ryxsetup.log");
  const RunPlatform platform = TablePlatform();

  for (const StopCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    runtest::PackageRecipe recipe;
    recipe.tag = runtest::Wide(c.name);
    recipe.command = c.command;
    recipe.expectedPath = c.expectedPath;
    recipe.swKeyName = softwareKey;
    recipe.withSetup = false;
    ryxpack::PackEntry setup;
    setup.name = "setup.exe";
    setup.data = runtest::BytesOf(support::GuiImageStandIn());
    recipe.extra.push_back(setup);
    ryxpack::PackEntry payload;
    payload.name = "payload.dat";
    payload.data = runtest::BytesOf(std::string(4096, 'p'));
    if (c.damagedEntry) payload.crc = 0x12345678;
    recipe.extra.push_back(payload);
    const runtest::Package built = runtest::BuildPackage(dir, recipe);

    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open(built.path.c_str(), true), ryxzip::ZIP_OK);
    RyxPkg package;
    ASSERT_TRUE(package.Load(archive, built.path.c_str(),
                             runtest::Wide(built.definitionEntry).c_str(), L"en"));

    // Another run's folder is always an existing one.
    for (const bool existing : {true, false}) {
      if (c.folderHeldByAnotherRun && !existing) continue;
      // The caller's own folder, with a file of its own in it, or a folder
      // the run makes.
      SCOPED_TRACE(existing ? "existing folder" : "new folder");
      const std::wstring folder =
          dir.File(L"inst-" + runtest::Wide(c.name) + (existing ? L"-existing" : L"-new"));
      if (existing) {
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(e2e::WriteWholeFile(folder + L"\\caller.txt", "the caller's"));
      }
      // Another run's marker, held as that run holds it: shared with no one.
      HANDLE marker = INVALID_HANDLE_VALUE;
      if (c.folderHeldByAnotherRun) {
        marker = CreateFileW((folder + L"\\.ryxrun").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(marker, INVALID_HANDLE_VALUE);
      }

      RunOptions options;
      options.silent = c.silent;
      options.noPrompt = !c.silent;
      options.verboseLog = true;
      options.rebootAllowed = c.reboot;
      if (c.ownConfigFileMissing) {
        options.hasConfigFile = true;
        wcscpy_s(options.configFile, dir.File(L"missing.cfg").c_str());
      }

      machine = c.machine;
      restarts = 0;
      RecordingPrompter prompter;
      prompter.tpmAnswer = c.tpmAnswer;
      prompter.restartAnswer = c.restartAnswer;
      TableLauncher launcher;
      launcher.starts = c.utilityStarts;
      launcher.exitCode = c.exitCode;

      std::string verboseBefore, mainBefore;
      support::ReadWholeFile(verbosePath, verboseBefore);
      support::ReadWholeFile(mainPath, mainBefore);
      RunContext run(options, package, archive, platform, prompter);
      run.launcher = &launcher;
      run.folder = folder.c_str();
      const RunOutcome outcome = RunSequence(run);
      const std::string trace = ReadFrom(verbosePath, verboseBefore.size());
      const std::string main = ReadFrom(mainPath, mainBefore.size());

      EXPECT_EQ(outcome.value, c.value);
      EXPECT_EQ(outcome.restartAllowed, c.restartAllowed);
      EXPECT_EQ(outcome.folderBusy, c.folderHeldByAnotherRun);
      EXPECT_EQ(launcher.started, c.utilityStarted ? 1 : 0);
      EXPECT_EQ(restarts, 0) << "the run itself never restarts";
      // Only an install that reports success is recorded.
      HKEY record = nullptr;
      const bool recorded = RegOpenKeyExW(HKEY_LOCAL_MACHINE, recordKey.c_str(), 0, KEY_READ,
                                          &record) == ERROR_SUCCESS;
      if (record) RegCloseKey(record);
      EXPECT_EQ(recorded, c.value == 1 || c.value == 2);
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, recordKey.c_str());
      EXPECT_EQ(prompter.seen, c.prompts);
      EXPECT_EQ(MissingInOrder(trace, c.trace), "") << trace;
      EXPECT_EQ(MissingInOrder(main, c.main), "") << main;
      // Both sessions end with the footer of the run's value.
      for (const std::string* log : {&trace, &main}) {
        const std::string footer = "Return Code (" + std::to_string(c.value) + ")";
        const size_t at = log->rfind(footer);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) {
          EXPECT_EQ(log->find_first_not_of("\r\n=", at + footer.size()), std::string::npos);
        }
      }

      // Nothing of the run is left: a folder it made goes whole, the
      // caller's file is as it was.
      if (existing) {
        std::vector<std::wstring> left = {L"caller.txt"};
        if (c.folderHeldByAnotherRun) left.insert(left.begin(), L".ryxrun");
        EXPECT_EQ(Names(folder), left);
        EXPECT_EQ(support::ReadText(folder + L"\\caller.txt"), "the caller's");
      } else {
        EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
      }
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
}

}  // namespace
