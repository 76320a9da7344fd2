// Out of memory in a silent install and in an install from the main window,
// through the stub with the allocation seam. Whichever throwing allocation
// fails, the process never crashes and always ends: the libraries answer
// with their return codes, and what the run's own steps allocate ends the
// run with 0 and the out-of-memory line in its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_util.h"
#include "uidriver/uidriver.h"

namespace {

using namespace runtest;

constexpr char kOutOfMemoryLine[] = "Unable to continue: not enough memory.";

struct AllocationReport {
  unsigned long total = 0;
  std::vector<unsigned long> throwing;  // numbers of the throwing allocations
};

AllocationReport ReadReport(const std::wstring& path) {
  AllocationReport report;
  std::string text;
  if (!e2e::ReadWholeFile(path, text)) return report;
  std::istringstream in(text);
  in >> report.total;
  for (unsigned long n; in >> n;) report.throwing.push_back(n);
  return report;
}

unsigned long ReadNumber(const std::wstring& path) {
  std::string text;
  if (!e2e::ReadWholeFile(path, text)) return 0;
  return std::strtoul(text.c_str(), nullptr, 10);
}

TEST(OutOfMemory, EachFailedAllocationEndsTheRunWithFailureAndTheLogSaysSo) {
  e2e::ScratchDir dir(L"oom");
  PackageRecipe spec;
  spec.tag = L"oom";
  spec.stub = L"ryxstub_allocseam.exe";
  const Package package = BuildPackage(dir, spec);
  ASSERT_FALSE(package.path.empty());

  // A first run makes the machine-wide folders (the logs', the definition
  // copy's) on a fresh machine: after it, the counted run and every failing
  // run take the same steps, so allocation N is the same one in each.
  ASSERT_TRUE(RunPackage(dir, package, L"/s /verbose_log", {L"RYX_SETUP_EXIT=1"}).ended);

  // Counted once with nothing failing: the install succeeds (the utility
  // exits with 1).
  const std::wstring reportPath = dir.File(L"allocations.txt");
  const std::wstring runStartPath = dir.File(L"run-start.txt");
  const RunOutcome clean = RunPackage(dir, package, L"/s /verbose_log",
                                      {L"RYX_SETUP_EXIT=1", L"RYX_ALLOCATION_REPORT=" + reportPath,
                                       L"RYX_ALLOCATION_RUN_START=" + runStartPath});
  ASSERT_TRUE(clean.ended);
  ASSERT_EQ(clean.exitCode, 1u) << ReadVerboseLog(package);
  const AllocationReport counted = ReadReport(reportPath);
  ASSERT_GT(counted.total, 0u);
  ASSERT_FALSE(counted.throwing.empty());
  // Where the run's checks begin, its log open: what follows is the run's.
  const unsigned long runStart = ReadNumber(runStartPath);
  ASSERT_GT(runStart, 0u);

  // Up to twelve of the throwing allocations, spread from the first to the last.
  std::vector<unsigned long> picked;
  const size_t count = counted.throwing.size();
  const size_t wanted = count < 12 ? count : 12;
  for (size_t i = 0; i < wanted; ++i) {
    const unsigned long n = counted.throwing[wanted == 1 ? 0 : i * (count - 1) / (wanted - 1)];
    if (picked.empty() || picked.back() != n) picked.push_back(n);
  }

  int reported = 0;
  auto failAt = [&](unsigned long n) {
    DeleteFileW(VerboseLogPath(package).c_str());
    const RunOutcome run =
        RunPackage(dir, package, L"/s /verbose_log",
                   {L"RYX_SETUP_EXIT=1", L"RYX_FAIL_ALLOCATION=" + std::to_wstring(n)});
    ASSERT_TRUE(run.ended) << "allocation " << n;
    const std::string log = ReadVerboseLog(package);
    const std::string where =
        "allocation " + std::to_string(n) + " of " + std::to_string(counted.total) + "\n" + log;
    // Never a crash (an exception nothing caught ends the process with 3).
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << " " << where;
    // "Failed!" always closes an announced step, never a line of its own.
    for (size_t at = log.find("Failed!"); at != std::string::npos;
         at = log.find("Failed!", at + 1)) {
      EXPECT_TRUE(at > 0 && log[at - 1] != '\n') << "a bare \"Failed!\" line; " << where;
    }
    if (log.find(kOutOfMemoryLine) != std::string::npos) {
      // The run's own steps ran out: it ends with 0, and its footer says so.
      EXPECT_EQ(run.exitCode, 0u) << where;
      EXPECT_NE(log.find("Return Code (0)"), std::string::npos) << where;
      ++reported;
    } else if (run.exitCode == 1) {
      // A library answered with its return code and the run went on: it
      // counts as a success only when it reached its end.
      EXPECT_NE(log.find("Return Code (1)"), std::string::npos) << where;
    }
  };
  for (unsigned long n : picked) failAt(n);
  // The spread picks can all miss the run's own steps: how many allocations
  // the libraries and the clean-up make depends on timing (how soon the
  // utility's files are let go). The steps right after the checks begin are
  // the same in every run: walk forward from there until one has run out.
  int extra = 0;
  for (auto n = counted.throwing.begin();
       reported == 0 && n != counted.throwing.end() && extra < 40; ++n) {
    if (*n <= runStart || std::find(picked.begin(), picked.end(), *n) != picked.end()) continue;
    failAt(*n);
    ++extra;
  }
  EXPECT_GT(reported, 0);
}

constexpr wchar_t kCaption[] = L"Brelmont Package Setup";
constexpr int kInstallButton = 1002;

// The visible dialogs of the process other than its main window: the
// message boxes of a failed run.
struct BoxSearch {
  DWORD pid;
  HWND mainWindow;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<BoxSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->pid && window != search->mainWindow && IsWindowVisible(window) &&
      uidriver::ClassName(window) == L"#32770")
    search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> MessageBoxes(DWORD pid, HWND mainWindow) {
  BoxSearch search{pid, mainWindow, {}};
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct WindowRun {
  bool clicked = false;  // the main window came and Install was clicked
  bool ended = false;
  DWORD exitCode = 0xFFFF;
};

// Starts the stub without switches, clicks Install in its main window and
// waits for the end, answering each message box with OK. A process that
// is still there after a minute and a half is ended and counts as not ended.
WindowRun InstallFromWindow(const Package& package, const std::vector<std::wstring>& env) {
  WindowRun run;
  uidriver::Process stub;
  if (!stub.Start(package.path, L"/verbose_log", L"", env)) return run;
  HWND mainWindow = uidriver::WaitForWindow(kCaption, 60000, stub.Id(), L"#32770");
  run.clicked = mainWindow && uidriver::Click(mainWindow, kInstallButton);
  const ULONGLONG end = GetTickCount64() + 90000;
  while (run.clicked && GetTickCount64() < end) {
    if (WaitForSingleObject(stub.Handle(), 100) == WAIT_OBJECT_0) {
      GetExitCodeProcess(stub.Handle(), &run.exitCode);
      run.ended = true;
      return run;
    }
    for (HWND box : MessageBoxes(stub.Id(), mainWindow)) uidriver::Click(box, IDOK);
  }
  stub.Kill();
  return run;
}

// The main window hides itself for the setup utility and a notification
// icon stands in: memory that runs out then must still end the process,
// icon and window with it, with the failure value.
TEST(OutOfMemory, AWindowInstallEndsWhicheverAllocationOfTheRunFails) {
  e2e::ScratchDir dir(L"oomwin");
  PackageRecipe spec;
  spec.tag = L"oomwin";
  spec.stub = L"ryxstub_allocseam.exe";
  const Package package = BuildPackage(dir, spec);
  ASSERT_FALSE(package.path.empty());

  // As above: the machine-wide folders first, so every run takes the same steps.
  ASSERT_TRUE(InstallFromWindow(package, {L"RYX_SETUP_EXIT=1"}).ended);
  const std::wstring reportPath = dir.File(L"allocations.txt");
  const std::wstring runStartPath = dir.File(L"run-start.txt");
  const WindowRun clean =
      InstallFromWindow(package, {L"RYX_SETUP_EXIT=1", L"RYX_ALLOCATION_REPORT=" + reportPath,
                                  L"RYX_ALLOCATION_RUN_START=" + runStartPath});
  ASSERT_TRUE(clean.clicked);
  ASSERT_TRUE(clean.ended);
  ASSERT_EQ(clean.exitCode, 1u) << ReadVerboseLog(package);
  const AllocationReport counted = ReadReport(reportPath);
  const unsigned long runStart = ReadNumber(runStartPath);
  ASSERT_GT(runStart, 0u);
  // Only the run's own: what the window allocates before Install is no part
  // of the run.
  std::vector<unsigned long> runs;
  for (unsigned long n : counted.throwing)
    if (n > runStart) runs.push_back(n);
  ASSERT_FALSE(runs.empty());

  // Every one of them, from the last back: the last ones are those after
  // the window was hidden.
  int reported = 0;
  int afterHidden = 0;
  int tried = 0;
  for (auto n = runs.rbegin(); n != runs.rend() && tried < 16; ++n, ++tried) {
    DeleteFileW(VerboseLogPath(package).c_str());
    const WindowRun run = InstallFromWindow(
        package, {L"RYX_SETUP_EXIT=1", L"RYX_FAIL_ALLOCATION=" + std::to_wstring(*n)});
    const std::string log = ReadVerboseLog(package);
    const std::string where =
        "allocation " + std::to_string(*n) + " of " + std::to_string(counted.total) + "\n" + log;
    ASSERT_TRUE(run.clicked) << where;
    EXPECT_TRUE(run.ended) << "the process never ended: " << where;
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << " " << where;
    if (log.find(kOutOfMemoryLine) != std::string::npos) {
      EXPECT_EQ(run.exitCode, 0u) << where;
      EXPECT_NE(log.find("Return Code (0)"), std::string::npos) << where;
      ++reported;
      // Past the configuration file: the icon is up and the window hidden.
      if (log.find("Extracting configuration file... Done.") != std::string::npos) ++afterHidden;
    }
  }
  EXPECT_GT(reported, 0);
  EXPECT_GT(afterHidden, 0) << "no allocation failed while the window was hidden";
}

}  // namespace
