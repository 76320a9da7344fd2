// The stub started with no switches where no window can be made (a
// service, session 0). Run with the display gone from the environment (see
// no_display.cmake): the main window cannot be made, nothing runs, the
// caller gets the failure value and the main log a session that says why.
#include <windows.h>

#include <gtest/gtest.h>

#include "e2e/run_util.h"

namespace {

TEST(NoDisplay, NoMainWindowIsAFailureWithItsLine) {
  e2e::ScratchDir dir(L"nodisplay");
  runtest::PackageRecipe spec;
  spec.tag = L"nodisplay";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  ASSERT_FALSE(package.path.empty());
  for (const wchar_t* args : {L"", L"/dosretcode"}) {
    auto outcome = runtest::RunPackage(dir, package, args, {L"RYX_SETUP_EXIT=1"});
    ASSERT_TRUE(outcome.ended) << "the stub waited for a window nobody can see";
    EXPECT_EQ(outcome.exitCode, args[0] ? 1u : 0u) << runtest::Narrow(args);
    EXPECT_TRUE(outcome.report.empty()) << "the setup utility ran";
    runtest::Lines main = runtest::MainHeader();
    main.push_back("**ERROR** - Unable to show the main package window.  Nothing was installed.");
    for (const std::string& line : runtest::Footer(0)) main.push_back(line);
    EXPECT_EQ(
        runtest::CompareLog(runtest::MainLogSession(package), main, {{"{PKG}", package.fileNameA}}),
        "");
  }
}

}  // namespace
