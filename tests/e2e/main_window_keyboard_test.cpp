// The main window of the real stub at the keyboard: Esc, the focus on the
// buttons (never on the description), Tab and Shift+Tab round them, Enter
// on Close.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "e2e/main_window_fixture.h"
#include "e2e/run_util.h"

namespace mainwindow {
namespace {

TEST_F(MainWindow, EscapeIsCloseAndDosRetCodeInvertsIt) {
  HWND w = Start(PackageData(""), L"/dosretcode");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CloseAndWait(w, IDCANCEL), 0u);
}

TEST_F(MainWindow, DescriptionNeverKeepsTheFocus) {
  HWND w = Start(PackageData(""));
  ASSERT_NE(w, nullptr);
  HWND description = uidriver::Control(w, kDescription);
  // A click into the description: button down and up at its centre.
  RECT r;
  GetClientRect(description, &r);
  LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(description, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(description, WM_LBUTTONUP, 0, at);
  Sleep(500);
  EXPECT_TRUE(uidriver::State(w, kInstall).focused);
  EXPECT_EQ(CloseAndWait(w), 3u);
}

// The keyboard reaches the three buttons only: Tab and Shift+Tab go round
// them in both templates (the description is read with the mouse).
TEST_F(MainWindow, TabAndShiftTabCycleThroughTheButtons) {
  const struct {
    const char* name;
    std::string settings;
  } templates[] = {{"normal", ""}, {"large", Setting("LARGE_WINDOW", "1")}};
  const struct {
    bool shift;
    int focus;
  } steps[] = {{false, kExtract}, {false, kClose}, {false, kInstall}, {false, kExtract},
               {true, kInstall},  {true, kClose},  {true, kExtract},  {true, kInstall}};
  for (const auto& t : templates) {
    SCOPED_TRACE(t.name);
    HWND w = Start(PackageData(t.settings));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(FocusMovesTo(w, kInstall));
    for (size_t i = 0; i < std::size(steps); ++i) {
      ASSERT_TRUE(uidriver::PressKey(w, VK_TAB, steps[i].shift)) << "not the foreground window";
      EXPECT_TRUE(FocusMovesTo(w, steps[i].focus)) << "step " << i;
    }
    EXPECT_EQ(CloseAndWait(w), 3u);
  }
}

// Once round the buttons with Tab and on to Close: Enter there closes the
// window (3) and runs nothing.
TEST(MainWindowRun, EnterOnCloseAfterGoingRoundExitsWithThreeAndRunsNothing) {
  e2e::ScratchDir dir(L"mainenter");
  runtest::PackageRecipe spec;
  spec.tag = L"mainenter";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  std::wstring report = dir.File(L"report.txt");
  uidriver::Process stub;
  ASSERT_TRUE(
      stub.Start(package.path, L"", L"", {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"}));
  HWND w = WaitForMainWindow(stub);
  ASSERT_NE(w, nullptr);
  const int path[] = {kExtract, kClose, kInstall, kExtract, kClose};
  for (int id : path) {
    EXPECT_TRUE(uidriver::PressKey(w, VK_TAB));
    EXPECT_TRUE(FocusMovesTo(w, id));
  }
  EXPECT_TRUE(uidriver::PressKey(w, VK_RETURN));
  DWORD code = 0xFFFF;
  if (!stub.Wait(30000, code)) stub.Kill();
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(runtest::Exists(report)) << "the setup utility ran";
}

}  // namespace
}  // namespace mainwindow
