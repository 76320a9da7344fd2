// The four line forms of the install run.
#include "log/runlog.h"

#include <gtest/gtest.h>

#include <string>

#include "logtest.h"

namespace {

// One log object feeds two files, and both are compared after Close. The error line reaches only
// the main log, the announce and close lines only the verbose log, and the two report lines reach
// both. The warning level puts its prefix before the text's own line breaks, while LEVEL_NONE adds
// no prefix.
TEST(RunLogForms, EachFormReachesItsLogsWithItsPrefix) {
  logtest::TempFolder root;
  std::wstring main = root / L"m\\";
  std::wstring verbose = root / L"v\\";
  int announceLine = 0;
  {
    CCmpLog log(L"run.log", verbose.c_str(), main.c_str());
    log.SetVerbose(1);
    ASSERT_EQ(log.Open(), LOG_OK);
    // The verbose log records the source line of the announce call, so this assignment must stay
    // directly above it.
    announceLine = __LINE__ + 1;
    RUNLOG_ANNOUNCE(&log, L"Changing current directory to extraction directory [%s]... ", L"C:\\w");
    RUNLOG_CLOSE(&log, L"Failed!\r\n");
    RUNLOG_ERROR(&log, L"Unable to set current directory to %s.\r\n", L"C:\\w");
    RUNLOG_REPORT(&log, LEVEL_WARNING, L"\r\n\r\n%s\r\n\r\n", L"caution");
    RUNLOG_REPORT(&log, LEVEL_NONE, L"Setup utility completed.\r\n\r\n");
    log.Close();
  }
  // No log (an extract run): the forms do nothing.
  CCmpLog* none = nullptr;
  RUNLOG_ANNOUNCE(none, L"x");
  RUNLOG_CLOSE(none, L"Done.\r\n");
  RUNLOG_ERROR(none, L"x");
  RUNLOG_REPORT(none, LEVEL_ERROR, L"x");

  EXPECT_EQ(logtest::ReadBytes(main + L"ryxsetup.log"),
            "**ERROR** - Unable to set current directory to C:\\w.\r\n"
            "**WARNING** - \r\n\r\ncaution\r\n\r\n"
            "Setup utility completed.\r\n\r\n");
  // The announce text has no line break, so the close text "Failed!" ends the same line.
  EXPECT_TRUE(logtest::MatchesLog(
      logtest::ReadBytes(verbose + L"run.log"),
      "[{TIME}]::stub[" + std::to_string(announceLine) +
          "] Changing current directory to extraction directory [C:\\w]... Failed!\r\n"
          "**WARNING** - \r\n\r\ncaution\r\n\r\n"
          "Setup utility completed.\r\n\r\n"));
}

}  // namespace
