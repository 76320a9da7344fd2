// Out of memory in a silent install, through the stub with the allocation
// seam. Whichever throwing allocation fails, the process never crashes: the
// libraries answer with their return codes, and what the run's own steps
// allocate ends the run with 0 and the out-of-memory line in its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_util.h"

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

TEST(OutOfMemory, EachFailedAllocationEndsTheRunWithFailureAndTheLogSaysSo) {
  e2e::ScratchDir dir(L"oom");
  PackageSpec spec;
  spec.tag = L"oom";
  spec.stub = L"ryxstub_allocseam.exe";
  const Package package = BuildPackage(dir, spec);
  ASSERT_FALSE(package.path.empty());

  // Counted once with nothing failing: the install succeeds (the utility
  // exits with 1).
  const std::wstring reportPath = dir.File(L"allocations.txt");
  const RunOutcome clean =
      RunPackage(dir, package, L"/s /verbose_log",
                 {L"RYX_SETUP_EXIT=1", L"RYX_ALLOCATION_REPORT=" + reportPath});
  ASSERT_TRUE(clean.ended);
  ASSERT_EQ(clean.exitCode, 1u) << ReadVerboseLog(package);
  const AllocationReport counted = ReadReport(reportPath);
  ASSERT_GT(counted.total, 0u);
  ASSERT_FALSE(counted.throwing.empty());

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
  // The run's own steps allocate last, and how many allocations the clean-up
  // makes depends on how soon the utility's files are let go: on a busy
  // machine the spread picks can all miss them. Walk back from the last
  // throwing allocation until one of the run's own steps has run out.
  int extra = 0;
  for (auto n = counted.throwing.rbegin();
       reported == 0 && n != counted.throwing.rend() && extra < 40; ++n, ++extra) {
    if (std::find(picked.begin(), picked.end(), *n) == picked.end()) failAt(*n);
  }
  EXPECT_GT(reported, 0);
}

}  // namespace
