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

namespace {

using runtest::BuildPackage;
using runtest::Package;
using runtest::PackageSpec;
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
  PackageSpec spec;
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

}  // namespace
