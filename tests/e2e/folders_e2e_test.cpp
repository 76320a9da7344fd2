// Silent installs of the real stub under Wine around the folders it writes
// into while elevated: the log folder and the definition copy folder on the
// system drive, and "/instpath:". A Unix symbolic link shows as a junction
// there.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/run_util.h"
#include "stub/wineside.h"
#include "support/support.h"
#include "uidriver/uidriver.h"

namespace {

using runtest::BuildPackage;
using runtest::Package;
using runtest::PackageRecipe;
using runtest::ReportValue;
using runtest::RunPackage;
using support::CountEntries;
using support::ReadText;

constexpr wchar_t kBaseKey[] = L"Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The machine's folders as the stub names them (Wine gives every process
// its own SystemDrive, C:), and a scratch folder beside them. The tests run
// alone: a folder of the machine that a test plants a link in place of is
// put aside first and back afterwards.
struct Machine {
  wineside::ScratchFolder scratch;
  std::wstring elsewhere = scratch / L"elsewhere";  // where a planted link points

  Machine() { CreateDirectoryW(elsewhere.c_str(), nullptr); }
  static std::wstring LogFolder() { return L"C:\\ryxsystem\\log\\"; }
  static std::wstring CopyFolder() { return L"C:\\RYXSYSTEM\\ryxxml\\"; }
  static std::string MainLog(const Package& package) { return runtest::MainLogSession(package); }
  static std::string VerboseLog(const Package& package) {
    return ReadText(LogFolder() + package.fileName + L".log");
  }
};

// A folder of the machine put aside for one test; whatever the test left at
// its place (a link, a folder the run made) goes, and the folder comes back.
class SwappedFolder {
 public:
  explicit SwappedFolder(const std::wstring& path)
      : path_(path), kept_(path + L".kept-" + std::to_wstring(GetCurrentProcessId())) {
    moved_ = runtest::Exists(path_) && MoveFileW(path_.c_str(), kept_.c_str());
    free_ = !runtest::Exists(path_);
  }
  ~SwappedFolder() {
    // rm never follows a link: only what stands at the place goes.
    wineside::RunUnix({"/bin/rm", "-rf", wineside::UnixPath(path_)});
    if (moved_) MoveFileW(kept_.c_str(), path_.c_str());
  }
  SwappedFolder(const SwappedFolder&) = delete;
  SwappedFolder& operator=(const SwappedFolder&) = delete;
  // The place is free for the test.
  bool Free() const { return free_; }
  bool LinkTo(const std::wstring& target) const {
    return free_ && wineside::MakeSymlink(target, path_);
  }

 private:
  std::wstring path_;
  std::wstring kept_;
  bool moved_ = false;
  bool free_ = false;
};

// The package's registry record, removed again at the end.
struct ComponentKey {
  std::wstring path;
  explicit ComponentKey(const Package& package)
      : path(std::wstring(kBaseKey) + package.fileName + L".sys") {}
  ~ComponentKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()); }
  bool Exists() const {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }
};

Package MakePackage(const e2e::ScratchDir& dir, const wchar_t* tag,
                    const wchar_t* stub = L"ryxstub.exe") {
  PackageRecipe spec;
  spec.tag = tag;
  spec.stub = stub;
  ryxpack::PackEntry nested;
  nested.name = "sub/data.bin";
  nested.data = runtest::BytesOf("package's data");
  spec.extra.push_back(nested);
  return BuildPackage(dir, spec);
}

// ---- The log folder and the definition copy folder ----

// The log folder, or the folder above it, is a link another account
// planted: no log is written anywhere, so the silent run stops before it
// starts anything, as when the folder cannot be made.
TEST(MachineFolders, ALinkedLogFolderGetsNothingAndTheSilentRunStops) {
  for (const wchar_t* place : {L"C:\\ryxsystem", L"C:\\ryxsystem\\log"}) {
    e2e::ScratchDir dir(L"loglink");
    Machine machine;
    Package package = MakePackage(dir, L"loglink");
    ComponentKey key(package);
    SwappedFolder swapped(place);
    if (std::wstring(place) == L"C:\\ryxsystem\\log") CreateDirectoryW(L"C:\\ryxsystem", nullptr);
    ASSERT_TRUE(swapped.LinkTo(machine.elsewhere)) << place;
    auto outcome = RunPackage(dir, package, L"/s /verbose_log", {L"RYX_SETUP_EXIT=1"});
    EXPECT_EQ(outcome.exitCode, 0u) << place;
    EXPECT_TRUE(outcome.report.empty()) << place << ": the setup utility ran";
    EXPECT_EQ(CountEntries(machine.elsewhere), 0u) << place << ": written through the link";
    EXPECT_FALSE(key.Exists()) << place;
  }
}

TEST(MachineFolders, ALogFolderOfAnotherAccountGetsNothing) {
  e2e::ScratchDir dir(L"logowner");
  Package package = MakePackage(dir, L"logowner");
  ComponentKey key(package);
  SwappedFolder swapped(L"C:\\ryxsystem\\log");
  ASSERT_TRUE(swapped.Free());
  ASSERT_TRUE(CreateDirectoryW(L"C:\\ryxsystem\\log", nullptr));
  // Wine shows a folder of another Unix account as someone else's; open to
  // every account, so that only its owner is wrong.
  const std::string unixPath = wineside::UnixPath(L"C:\\ryxsystem\\log");
  if (!wineside::RunUnix({"/bin/chown", "nobody", unixPath}) ||
      !wineside::RunUnix({"/bin/chmod", "777", unixPath})) {
    GTEST_SKIP() << "this account cannot hand a folder to another";
  }
  auto outcome = RunPackage(dir, package, L"/s", {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.report.empty());
  EXPECT_EQ(CountEntries(L"C:\\ryxsystem\\log"), 0u);
}

// A log file with a second name elsewhere: opening it would append to that
// other file.
TEST(MachineFolders, AHardLinkedLogFileIsNotWritten) {
  for (bool verbose : {false, true}) {
    e2e::ScratchDir dir(L"loghard");
    Machine machine;
    Package package = MakePackage(dir, L"loghard");
    ComponentKey key(package);
    SwappedFolder swapped(L"C:\\ryxsystem\\log");
    ASSERT_TRUE(swapped.Free());
    ASSERT_TRUE(CreateDirectoryW(L"C:\\ryxsystem\\log", nullptr));
    const std::wstring victim = machine.elsewhere + L"\\victim.txt";
    ASSERT_TRUE(e2e::WriteWholeFile(victim, "precious"));
    const std::wstring logFile =
        Machine::LogFolder() + (verbose ? package.fileName + L".log" : L"ryxsetup.log");
    ASSERT_TRUE(CreateHardLinkW(logFile.c_str(), victim.c_str(), nullptr));
    auto outcome =
        RunPackage(dir, package, verbose ? L"/s /verbose_log" : L"/s", {L"RYX_SETUP_EXIT=1"});
    EXPECT_EQ(outcome.exitCode, 0u) << verbose;
    EXPECT_TRUE(outcome.report.empty()) << verbose;
    EXPECT_EQ(ReadText(victim), "precious") << verbose;
  }
}

// The definition copy folder is a link: no copy through it, the error lines,
// no registry record, and the run fails (an install that cannot be recorded
// is no success). An older copy that is a second name of another file is
// replaced as a name: the other file is never written, and the record is made.
TEST(MachineFolders, ADefinitionCopyThroughALinkIsRefusedAndLogged) {
  for (bool fileLink : {false, true}) {
    e2e::ScratchDir dir(L"xmllink");
    Machine machine;
    Package package = MakePackage(dir, L"xmllink");
    ComponentKey key(package);
    CreateDirectoryW(L"C:\\ryxsystem", nullptr);
    SwappedFolder swapped(L"C:\\ryxsystem\\ryxxml");
    ASSERT_TRUE(swapped.Free());
    const std::wstring victim = machine.elsewhere + L"\\victim.txt";
    if (fileLink) {
      ASSERT_TRUE(CreateDirectoryW(Machine::CopyFolder().c_str(), nullptr));
      ASSERT_TRUE(e2e::WriteWholeFile(victim, "precious"));
      ASSERT_TRUE(CreateHardLinkW((Machine::CopyFolder() + L"component.xml").c_str(),
                                  victim.c_str(), nullptr));
    } else {
      ASSERT_TRUE(swapped.LinkTo(machine.elsewhere));
    }
    auto outcome = RunPackage(dir, package, L"/s /verbose_log", {L"RYX_SETUP_EXIT=1"});
    EXPECT_EQ(outcome.exitCode, fileLink ? 1u : 0u) << fileLink;
    EXPECT_FALSE(outcome.report.empty()) << fileLink;
    const std::string folder = runtest::Narrow(Machine::CopyFolder());
    if (fileLink) {
      EXPECT_EQ(ReadText(victim), "precious");
      EXPECT_EQ(CountEntries(machine.elsewhere), 1u);
      EXPECT_NE(ReadText(Machine::CopyFolder() + L"component.xml"), "precious");
      EXPECT_TRUE(Contains(Machine::VerboseLog(package),
                           "Copying component definition XML to " + folder + "...Done.\r\n"))
          << Machine::VerboseLog(package);
    } else {
      EXPECT_EQ(CountEntries(machine.elsewhere), 0u) << "copied through the link";
      EXPECT_TRUE(Contains(Machine::MainLog(package),
                           "**ERROR** - Failed to update component data...\r\n"
                           "    - Unable to copy component definition XML to " +
                               folder + "\r\n"))
          << Machine::MainLog(package);
      EXPECT_TRUE(Contains(Machine::VerboseLog(package),
                           "Copying component definition XML to " + folder +
                               "...Failed! - Unabled to create directory\r\n"))
          << Machine::VerboseLog(package);
    }
    EXPECT_EQ(key.Exists(), fileLink);
  }
}

// ---- "/instpath:" ----

// The installation folder, or a folder above it, is a link: the run fails
// before anything is made or extracted, and says why.
TEST(InstPathFolders, APathThroughALinkFailsBeforeAnythingIsExtracted) {
  for (const wchar_t* below : {L"", L"\\work", L"\\a\\b"}) {
    e2e::ScratchDir dir(L"instlink");
    Machine machine;
    ASSERT_TRUE(wineside::MakeSymlink(machine.elsewhere, machine.scratch / L"caller"));
    Package package = MakePackage(dir, L"instlink");
    ComponentKey key(package);
    const std::wstring folder = machine.scratch / L"caller" + below;
    auto outcome = RunPackage(dir, package, L"/s /verbose_log \"/instpath:" + folder + L"\"",
                              {L"RYX_SETUP_EXIT=1"});
    EXPECT_EQ(outcome.exitCode, 0u) << below;
    EXPECT_TRUE(outcome.report.empty()) << below;
    EXPECT_EQ(CountEntries(machine.elsewhere), 0u)
        << below << ": made or extracted through the link";
    const std::string main = Machine::MainLog(package);
    EXPECT_TRUE(Contains(
        main, "**ERROR** - Unable to create extraction directory [" + runtest::Narrow(folder) +
                  "].\r\n**ERROR** - The folder of /instpath: passes through a junction or "
                  "symbolic link.\r\n"))
        << main;
    EXPECT_TRUE(
        Contains(Machine::VerboseLog(package), "Creating extraction directory... Failed!\r\n"));
    EXPECT_FALSE(key.Exists());
  }
}

// A folder that is not a full path with a drive letter would be made, noted
// and cleaned in the caller's own current folder: refused before anything
// is made, and the caller's folder keeps every file and sub-folder.
TEST(InstPathFolders, ARelativeFolderIsRefusedAndTheCallersFolderIsUntouched) {
  e2e::ScratchDir dir(L"instrel");
  Machine machine;
  const std::wstring caller = machine.scratch / L"caller";
  ASSERT_TRUE(CreateDirectoryW(caller.c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(caller + L"\\setup.exe", "caller's setup"));
  ASSERT_TRUE(e2e::WriteWholeFile(caller + L"\\component.xml", "caller's definition"));
  ASSERT_TRUE(CreateDirectoryW((caller + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(caller + L"\\sub\\data.bin", "caller's data"));
  ASSERT_TRUE(e2e::WriteWholeFile(caller + L"\\sub\\mine.txt", "caller's own"));
  const std::wstring rooted = caller.substr(2);  // "\ryxtest\...": no drive
  for (const std::wstring& given :
       {std::wstring(L"."), std::wstring(L"sub"), std::wstring(L"C:."), std::wstring(L"C:sub"),
        std::wstring(L"new\\deeper"), rooted, std::wstring()}) {
    Package package = MakePackage(dir, L"instrel");
    ComponentKey key(package);
    auto outcome =
        RunPackage(dir, package, L"/s \"/instpath:" + given + L"\"", {L"RYX_SETUP_EXIT=1"}, caller);
    EXPECT_EQ(outcome.exitCode, 0u) << given;
    EXPECT_TRUE(outcome.report.empty()) << given;
    EXPECT_EQ(ReadText(caller + L"\\setup.exe"), "caller's setup") << given;
    EXPECT_EQ(ReadText(caller + L"\\component.xml"), "caller's definition") << given;
    EXPECT_EQ(ReadText(caller + L"\\sub\\data.bin"), "caller's data") << given;
    EXPECT_EQ(ReadText(caller + L"\\sub\\mine.txt"), "caller's own") << given;
    EXPECT_EQ(CountEntries(caller), 3u) << given;
    EXPECT_EQ(CountEntries(caller + L"\\sub"), 2u) << given;
    EXPECT_TRUE(
        Contains(Machine::MainLog(package), "**ERROR** - Unable to create extraction directory [" +
                                                runtest::Narrow(given) +
                                                "].\r\n**ERROR** - The folder of /instpath: must "
                                                "be a full path with a drive letter.\r\n"))
        << given << "\n"
        << Machine::MainLog(package);
  }
}

// An existing folder holding files by the names of archive entries and of
// the configuration file: the run uses the package's, and the caller's come
// back with their bytes.
TEST(InstPathFolders, TheCallersFilesWithThePackagesNamesComeBackWhole) {
  e2e::ScratchDir dir(L"instkeep");
  Package package = MakePackage(dir, L"instkeep");
  ComponentKey key(package);
  Machine machine;
  const std::wstring folder = machine.scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::vector<std::pair<std::wstring, std::string>> callers = {
      {L"setup.exe", "caller's setup"},   {L"component.xml", "caller's definition"},
      {L"site.ini", "caller's settings"}, {L"sub\\data.bin", "caller's data"},
      {L"sub\\mine.txt", "caller's own"}, {L"keep.txt", "caller's"},
  };
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  for (const auto& [name, bytes] : callers)
    ASSERT_TRUE(e2e::WriteWholeFile(folder + L"\\" + name, bytes));
  const std::wstring own = machine.scratch / L"site.ini";
  ASSERT_TRUE(e2e::WriteWholeFile(own, "package's settings"));

  auto outcome = RunPackage(dir, package, L"/s /instpath:" + folder + L" /config_file " + own,
                            {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_CONFIG=site.ini"});
  EXPECT_EQ(outcome.exitCode, 1u);
  // The utility that ran is the package's (the caller's "setup.exe" is text),
  // and it saw the configuration the run put there.
  EXPECT_EQ(ReportValue(outcome.report, "cwd"), runtest::Narrow(folder));
  EXPECT_EQ(ReportValue(outcome.report, "config"), runtest::Hex("package's settings"));
  for (const auto& [name, bytes] : callers)
    EXPECT_EQ(ReadText(folder + L"\\" + name), bytes) << name;
  EXPECT_EQ(CountEntries(folder), 5u) << "nothing of the run's is left";
  EXPECT_EQ(CountEntries(folder + L"\\sub"), 2u);
}

// A file of the caller's that cannot be moved aside (another program holds
// it): the run writes nothing, puts back what it had moved, and says why.
TEST(InstPathFolders, ACallersFileThatCannotBeSetAsideStopsTheRunBeforeExtraction) {
  e2e::ScratchDir dir(L"insthold");
  Package package = MakePackage(dir, L"insthold");
  ComponentKey key(package);
  Machine machine;
  const std::wstring folder = machine.scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(folder + L"\\component.xml", "caller's definition"));
  ASSERT_TRUE(e2e::WriteWholeFile(folder + L"\\setup.exe", "caller's setup"));
  HANDLE held = CreateFileW((folder + L"\\setup.exe").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto outcome = RunPackage(dir, package, L"/s /instpath:" + folder, {L"RYX_SETUP_EXIT=1"});
  CloseHandle(held);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.report.empty());
  EXPECT_TRUE(Contains(Machine::MainLog(package),
                       "**ERROR** - Unable to set aside the installation folder's own " +
                           runtest::Narrow(folder) + "\\setup.exe.\r\n"))
      << Machine::MainLog(package);
  EXPECT_EQ(ReadText(folder + L"\\component.xml"), "caller's definition");
  EXPECT_EQ(ReadText(folder + L"\\setup.exe"), "caller's setup");
  EXPECT_EQ(CountEntries(folder), 2u);
  EXPECT_FALSE(key.Exists());
}

// A run that fails after it made its folder removes every level it made,
// and only those: a new "/instpath:" folder with its parents, a new
// temporary folder, nothing of an existing folder's.
TEST(InstPathFolders, AFailedRunRemovesEveryLevelItMadeAndNothingElse) {
  e2e::ScratchDir dir(L"instfail");
  Machine machine;
  const std::wstring temp = machine.scratch / L"temp";
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  const std::wstring existing = machine.scratch / L"existing";
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(existing + L"\\setup.exe", "caller's setup"));
  // Not enough disk space: the run stops after entering its folder.
  const std::vector<std::wstring> env = {L"RYX_SETUP_EXIT=1", L"RYX_FAKE_FREE_BYTES=0",
                                         L"TMP=" + temp, L"TEMP=" + temp};
  const std::wstring nested = machine.scratch / L"a\\b\\c";
  for (const std::wstring& args :
       {L"/s /instpath:" + nested, std::wstring(L"/s"), L"/s /instpath:" + existing}) {
    Package package = MakePackage(dir, L"instfail", L"ryxstub_probeseam.exe");
    ComponentKey key(package);
    auto outcome = RunPackage(dir, package, args, env);
    EXPECT_EQ(outcome.exitCode, 0u) << args;
    EXPECT_TRUE(outcome.report.empty()) << args;
    EXPECT_TRUE(Contains(Machine::MainLog(package), "**ERROR** - Not enough disk space")) << args;
  }
  EXPECT_FALSE(runtest::Exists(machine.scratch / L"a"));
  EXPECT_EQ(CountEntries(temp), 0u);
  EXPECT_EQ(ReadText(existing + L"\\setup.exe"), "caller's setup");
  EXPECT_EQ(CountEntries(existing), 1u);
}

// ---- "/instpath:" against other processes ----

// The two events of the recording utility's wait: it sets "-in" once it
// runs and goes on when the test sets "-go".
class UtilityGate {
 public:
  UtilityGate()
      : name_(L"ryx_gate_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(next_++)),
        in_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L"-in").c_str())),
        go_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L"-go").c_str())) {}
  ~UtilityGate() {
    SetEvent(go_);
    CloseHandle(in_);
    CloseHandle(go_);
  }
  UtilityGate(const UtilityGate&) = delete;
  UtilityGate& operator=(const UtilityGate&) = delete;
  std::wstring Env(const wchar_t* variable = L"RYX_SETUP_WAIT") const {
    return std::wstring(variable) + L"=" + name_;
  }
  bool WaitInside() const { return WaitForSingleObject(in_, 120000) == WAIT_OBJECT_0; }
  void Open() const { SetEvent(go_); }

 private:
  static inline int next_ = 0;
  std::wstring name_;
  HANDLE in_;
  HANDLE go_;
};

// A silent install left running inside its utility, which waits at the gate.
struct HeldRun {
  uidriver::Process stub;
  std::wstring report;
  bool Start(const e2e::ScratchDir& dir, const Package& package, const std::wstring& args,
             const UtilityGate& gate) {
    report = dir.File(L"held-report-" + package.fileName + L".txt");
    return stub.Start(package.path, args, dir.Path(),
                      {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_REPORT=" + report, gate.Env()}) &&
           gate.WaitInside();
  }
  std::string Report() const { return ReadText(report); }
};

// A second install on a folder that a first one is using (inside its
// utility) stops before it writes anything; the first completes, and the
// caller's file, or the folder the first made, is handled as by a run alone.
TEST(InstPathFolders, ASecondRunOnAFolderInUseStopsBeforeWriting) {
  for (bool existing : {true, false}) {
    e2e::ScratchDir dir(L"insttwo");
    Machine machine;
    const std::wstring folder = machine.scratch / L"inst";
    if (existing) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
      ASSERT_TRUE(e2e::WriteWholeFile(folder + L"\\component.xml", "caller's definition"));
    }
    Package first = MakePackage(dir, L"insttwo");
    Package second = MakePackage(dir, L"insttwo");
    ComponentKey firstKey(first), secondKey(second);
    UtilityGate gate;
    HeldRun held;
    ASSERT_TRUE(held.Start(dir, first, L"/s /instpath:" + folder, gate)) << existing;
    const std::string during = ReadText(folder + L"\\component.xml");
    const size_t entriesDuring = CountEntries(folder);

    auto outcome = RunPackage(dir, second, L"/s /instpath:" + folder, {L"RYX_SETUP_EXIT=1"});
    EXPECT_EQ(outcome.exitCode, 0u) << existing;
    EXPECT_TRUE(outcome.report.empty()) << existing;
    const std::string f = runtest::Narrow(folder);
    EXPECT_TRUE(Contains(Machine::MainLog(second),
                         "**ERROR** - Unable to create extraction directory [" + f +
                             "].\r\n**ERROR** - Another installation is using the folder [" + f +
                             "].\r\n"))
        << existing << "\n"
        << Machine::MainLog(second);
    EXPECT_EQ(ReadText(folder + L"\\component.xml"), during) << existing;
    EXPECT_EQ(CountEntries(folder), entriesDuring) << existing;
    // The code deployment tools read as "another installation is in progress".
    auto msi =
        RunPackage(dir, second, L"/s /msiretcode /instpath:" + folder, {L"RYX_SETUP_EXIT=1"});
    EXPECT_EQ(msi.exitCode, 1618u) << existing;
    EXPECT_TRUE(msi.report.empty()) << existing;

    gate.Open();
    DWORD code = 0;
    ASSERT_TRUE(held.stub.Wait(180000, code)) << existing;
    EXPECT_EQ(code, 1u) << existing;
    EXPECT_TRUE(firstKey.Exists()) << existing;
    EXPECT_FALSE(secondKey.Exists()) << existing;
    if (existing) {
      EXPECT_EQ(ReadText(folder + L"\\component.xml"), "caller's definition");
      EXPECT_EQ(CountEntries(folder), 1u);
    } else {
      EXPECT_FALSE(runtest::Exists(folder));
    }
  }
}

// An install killed by its caller while its utility runs leaves the
// package's files (the configuration file in plain text among them) where
// the caller's were, or in the folder it made; the next install in that
// folder removes them and puts the caller's back before it starts, says so,
// and at its end leaves the folder as the killed run would have.
TEST(InstPathFolders, TheRunAfterAKilledOnePutsTheCallersFilesBack) {
  for (bool existing : {true, false}) {
    e2e::ScratchDir dir(L"instkill");
    Machine machine;
    const std::wstring folder = machine.scratch / L"a\\inst";
    std::vector<std::pair<std::wstring, std::string>> callers;
    if (existing) {
      callers = {{L"component.xml", "caller's definition"},
                 {L"site.ini", "caller's settings"},
                 {L"sub\\data.bin", "caller's data"},
                 {L"keep.txt", "caller's"}};
      ASSERT_TRUE(CreateDirectoryW((machine.scratch / L"a").c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
    }
    for (const auto& [name, bytes] : callers)
      ASSERT_TRUE(e2e::WriteWholeFile(folder + L"\\" + name, bytes));
    const std::wstring own = machine.scratch / L"site.ini";
    ASSERT_TRUE(e2e::WriteWholeFile(own, "package's settings"));
    Package killed = MakePackage(dir, L"instkill");
    Package next = MakePackage(dir, L"instkill");
    ComponentKey killedKey(killed), nextKey(next);
    const std::wstring args = L"/s /instpath:" + folder + L" /config_file " + own;

    {
      UtilityGate gate;
      HeldRun held;
      ASSERT_TRUE(held.Start(dir, killed, args, gate)) << existing;
      ASSERT_TRUE(TerminateProcess(held.stub.Handle(), 0xDEAD));
      ASSERT_EQ(WaitForSingleObject(held.stub.Handle(), 60000), WAIT_OBJECT_0);
      // The utility goes on alone; it is let go and waited for.
      const DWORD pid = std::stoul(ReportValue(held.Report(), "pid"));
      HANDLE utility = OpenProcess(SYNCHRONIZE, FALSE, pid);
      ASSERT_NE(utility, nullptr);
      gate.Open();
      EXPECT_EQ(WaitForSingleObject(utility, 60000), WAIT_OBJECT_0);
      CloseHandle(utility);
    }
    ASSERT_EQ(ReadText(folder + L"\\site.ini"), "package's settings") << "nothing was stranded";
    ASSERT_TRUE(runtest::Exists(folder + L"\\setup.exe"));

    auto outcome = RunPackage(dir, next, args, {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_CONFIG=site.ini"});
    EXPECT_EQ(outcome.exitCode, 1u) << existing;
    EXPECT_EQ(ReportValue(outcome.report, "config"), runtest::Hex("package's settings"));
    EXPECT_TRUE(nextKey.Exists()) << existing;
    EXPECT_TRUE(Contains(Machine::MainLog(next),
                         "**WARNING** - The installation that last used the folder [" +
                             runtest::Narrow(folder) +
                             "] did not end: its files were removed and the folder's own files "
                             "put back.\r\n"))
        << existing << "\n"
        << Machine::MainLog(next);
    if (!existing) {
      EXPECT_FALSE(runtest::Exists(machine.scratch / L"a")) << "the levels the killed run made";
      continue;
    }
    for (const auto& [name, bytes] : callers)
      EXPECT_EQ(ReadText(folder + L"\\" + name), bytes) << name;
    EXPECT_EQ(CountEntries(folder), 4u) << "the killed run's files are left";
    EXPECT_EQ(CountEntries(folder + L"\\sub"), 1u);
  }
}

// An existing folder, or one above a new folder, that belongs to another
// account: its files could be swapped while the run uses them, so nothing
// is made or extracted there.
TEST(InstPathFolders, AFolderOfAnotherAccountIsRefusedBeforeAnythingIsMade) {
  for (const wchar_t* below : {L"", L"\\new"}) {
    e2e::ScratchDir dir(L"instowner");
    Machine machine;
    const std::wstring theirs = machine.scratch / L"theirs";
    ASSERT_TRUE(CreateDirectoryW(theirs.c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteWholeFile(theirs + L"\\mine.txt", "theirs"));
    const std::string unixPath = wineside::UnixPath(theirs);
    if (!wineside::RunUnix({"/bin/chown", "nobody", unixPath}) ||
        !wineside::RunUnix({"/bin/chmod", "777", unixPath})) {
      GTEST_SKIP() << "this account cannot hand a folder to another";
    }
    Package package = MakePackage(dir, L"instowner");
    ComponentKey key(package);
    const std::wstring folder = theirs + below;
    auto outcome = RunPackage(dir, package, L"/s /instpath:" + folder, {L"RYX_SETUP_EXIT=1"});
    EXPECT_EQ(outcome.exitCode, 0u) << below;
    EXPECT_TRUE(outcome.report.empty()) << below;
    EXPECT_EQ(CountEntries(theirs), 1u) << below;
    EXPECT_TRUE(Contains(Machine::MainLog(package),
                         "**ERROR** - Unable to create extraction directory [" +
                             runtest::Narrow(folder) +
                             "].\r\n**ERROR** - The folder of /instpath: belongs to another "
                             "account.\r\n"))
        << below << "\n"
        << Machine::MainLog(package);
    EXPECT_FALSE(key.Exists()) << below;
  }
}

// A program at the utility's name that the package did not put there (the
// caller's own, in a package that lacks the file) is never started.
TEST(InstPathFolders, OnlyThePackagesOwnSetupUtilityIsStarted) {
  e2e::ScratchDir dir(L"instforeign");
  Machine machine;
  const std::wstring folder = machine.scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(support::SiblingProgram(L"ryx_setuprec.exe").c_str(),
                        (folder + L"\\setup.exe").c_str(), TRUE));
  PackageRecipe spec;
  spec.tag = L"instforeign";
  spec.withSetup = false;
  Package package = BuildPackage(dir, spec);
  ComponentKey key(package);
  auto outcome = RunPackage(dir, package, L"/s /instpath:" + folder, {L"RYX_SETUP_EXIT=1"});
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.report.empty()) << "the caller's program ran";
  EXPECT_TRUE(Contains(Machine::MainLog(package),
                       "**CRITICAL** - Unable to start setup utility - setup.exe\r\n"))
      << Machine::MainLog(package);
  EXPECT_TRUE(runtest::Exists(folder + L"\\setup.exe"));
  EXPECT_EQ(CountEntries(folder), 1u);
  EXPECT_FALSE(key.Exists());
}

// Between the extraction and the start, while the run waits (a test build
// of the stub pauses there), the utility cannot be replaced, renamed,
// deleted or written, nor its folder renamed: what starts is the package's
// own utility.
TEST(InstPathFolders, TheExtractedUtilityCannotBeSwappedBeforeItStarts) {
  e2e::ScratchDir dir(L"instswap");
  Machine machine;
  const std::wstring folder = machine.scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring impostor = machine.scratch / L"impostor.exe";
  ASSERT_TRUE(e2e::WriteWholeFile(impostor, "not the package's"));
  Package package = MakePackage(dir, L"instswap", L"ryxstub_probeseam.exe");
  ComponentKey key(package);
  UtilityGate gate;
  const std::wstring report = dir.File(L"swap-report.txt");
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(
      package.path, L"/s /instpath:" + folder, dir.Path(),
      {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_REPORT=" + report, gate.Env(L"RYX_FAKE_PAUSE_EXTRACTED")}));
  ASSERT_TRUE(gate.WaitInside());
  const std::wstring utility = folder + L"\\setup.exe";
  struct Attempt {
    const char* what;
    bool done;
  };
  HANDLE writer = CreateFileW(utility.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  const bool written = writer != INVALID_HANDLE_VALUE;
  if (written) CloseHandle(writer);
  const Attempt attempts[] = {
      {"replaced", MoveFileExW(impostor.c_str(), utility.c_str(), MOVEFILE_REPLACE_EXISTING) != 0},
      {"renamed", MoveFileW(utility.c_str(), (folder + L"\\moved.exe").c_str()) != 0},
      {"deleted", DeleteFileW(utility.c_str()) != 0},
      {"opened for writing", written},
      {"folder renamed", MoveFileW(folder.c_str(), (folder + L"-moved").c_str()) != 0},
  };
  for (const Attempt& a : attempts) EXPECT_FALSE(a.done) << "the utility was " << a.what;
  gate.Open();
  DWORD code = 0;
  ASSERT_TRUE(stub.Wait(180000, code));
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(ReadText(report).empty()) << "the package's utility did not run";
  EXPECT_TRUE(key.Exists());
  EXPECT_EQ(ReadText(impostor), "not the package's");
  EXPECT_EQ(CountEntries(folder), 0u);
}

}  // namespace
