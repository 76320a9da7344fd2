// What the main window of the real stub shows under Wine and Xvfb: the
// package's texts, the buttons and the template its settings pick, the
// configuration date, the contents view and the license on Install.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/main_window_fixture.h"

namespace mainwindow {
namespace {

using ::testing::HasSubstr;

TEST_F(MainWindow, ShowsThePackageAndCloseExitsWithThree) {
  HWND w = Start(PackageData(""));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(uidriver::Text(uidriver::Control(w, kPrompt)), kPromptBoth);
  std::wstring description = uidriver::Text(uidriver::Control(w, kDescription));
  EXPECT_THAT(description, HasSubstr(L"Window Test Driver"));
  EXPECT_THAT(description, HasSubstr(L"Version: 1.2.3"));
  EXPECT_THAT(description, HasSubstr(L"Drives the window."));
  EXPECT_LT(description.find(L"Window Test Driver"), description.find(L"Version: 1.2.3"));
  EXPECT_LT(description.find(L"Version: 1.2.3"), description.find(L"Drives the window."));
  EXPECT_EQ(description.find(L"Last Configured: "), std::wstring::npos);

  uidriver::ControlState install = uidriver::State(w, kInstall);
  uidriver::ControlState extract = uidriver::State(w, kExtract);
  EXPECT_TRUE(install.visible && install.enabled && install.isDefault && install.focused);
  EXPECT_TRUE(extract.visible && extract.enabled);
  EXPECT_FALSE(extract.isDefault);
  EXPECT_EQ(CloseAndWait(w), 3u);
}

struct ButtonCase {
  const char* name;
  std::string settings;
  bool withCommand;
  bool installShown;
  bool extractShown;
  const wchar_t* prompt;
};

TEST_F(MainWindow, ButtonsFollowTheSettings) {
  const ButtonCase cases[] = {
      {"install disabled", Setting("DISABLE_INSTALL_BUTTON", "1"), true, false, true,
       kPromptExtract},
      {"both disabled",
       Setting("DISABLE_INSTALL_BUTTON", "1") + Setting("DISABLE_EXTRACT_BUTTON", "1"), true, false,
       true, kPromptExtract},
      {"no install command", "", false, false, true, kPromptExtract},
      {"extract disabled", Setting("DISABLE_EXTRACT_BUTTON", "1"), true, true, false,
       kPromptInstall},
      {"not exactly 1",
       Setting("DISABLE_INSTALL_BUTTON", "true") + Setting("DISABLE_EXTRACT_BUTTON", "01"), true,
       true, true, kPromptBoth},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = Start(PackageData(c.settings), L"", c.withCommand);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(uidriver::Text(uidriver::Control(w, kPrompt)), c.prompt);
    uidriver::ControlState install = uidriver::State(w, kInstall);
    uidriver::ControlState extract = uidriver::State(w, kExtract);
    EXPECT_EQ(install.visible, c.installShown);
    EXPECT_EQ(install.enabled, c.installShown);
    EXPECT_EQ(extract.visible, c.extractShown);
    EXPECT_EQ(extract.enabled, c.extractShown);
    HWND defaultOne = uidriver::Control(w, c.installShown ? kInstall : kExtract);
    EXPECT_TRUE(uidriver::State(w, c.installShown ? kInstall : kExtract).isDefault);
    EXPECT_TRUE(uidriver::State(w, c.installShown ? kInstall : kExtract).focused);
    if (!c.installShown) {
      // Extract sits where Install was.
      RECT e, i;
      GetWindowRect(defaultOne, &e);
      GetWindowRect(uidriver::Control(w, kInstall), &i);
      EXPECT_EQ(e.left, i.left);
      EXPECT_EQ(e.top, i.top);
    }
    EXPECT_EQ(CloseAndWait(w), 3u);
  }
}

// LARGE_WINDOW "1" picks the tall template: twice the description's height.
TEST_F(MainWindow, LargeWindowSettingPicksTheTallTemplate) {
  auto heightOf = [&](const std::string& settings) {
    HWND w = Start(PackageData(settings));
    EXPECT_NE(w, nullptr);
    if (!w) return 0L;
    RECT r;
    GetWindowRect(uidriver::Control(w, kDescription), &r);
    EXPECT_EQ(CloseAndWait(w), 3u);
    return r.bottom - r.top;
  };
  const long normal = heightOf("");
  const long large = heightOf(Setting("LARGE_WINDOW", "1"));
  const long notExactlyOne = heightOf(Setting("LARGE_WINDOW", "yes"));
  ASSERT_GT(normal, 0);
  EXPECT_GT(large, normal * 2);  // 162 against 66 dialog units
  EXPECT_EQ(notExactlyOne, normal);
}

TEST_F(MainWindow, ConfigurationDateShownWhenTheEntryExists) {
  std::string config =
      "<configuration><configui><filename lang=\"en\">cfgui.exe</filename></configui>"
      "<config_file><filename>site.cfg</filename></config_file></configuration>";
  // 2024-03-05 14:07:10 as DOS date and time
  const uint16_t date = ((2024 - 1980) << 9) | (3 << 5) | 5;
  const uint16_t time = (14 << 11) | (7 << 5) | 5;
  HWND w = Start(PackageData("", config), L"", true, {Entry("site.cfg", "x=1", date, time)});
  ASSERT_NE(w, nullptr);
  std::wstring description = uidriver::Text(uidriver::Control(w, kDescription));
  EXPECT_THAT(description, HasSubstr(L"Last Configured: "));
  SYSTEMTIME st = {2024, 3, 0, 5, 14, 7, 10, 0};
  wchar_t expectedDate[64], expectedTime[64];
  GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &st, nullptr, expectedDate, 64);
  GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &st, nullptr, expectedTime, 64);
  EXPECT_THAT(description,
              HasSubstr(std::wstring(L"Last Configured: ") + expectedDate + L", " + expectedTime));
  EXPECT_EQ(CloseAndWait(w), 3u);

  // Named but absent from the archive: no line at all.
  HWND absent = Start(PackageData("", config));
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(uidriver::Text(uidriver::Control(absent, kDescription)).find(L"Last Configured"),
            std::wstring::npos);
  EXPECT_EQ(CloseAndWait(absent), 3u);
}

TEST_F(MainWindow, ViewContentsListsEveryEntryUnlessDisabled) {
  HWND w =
      Start(PackageData(""), L"", true, {Entry("docs/", ""), Entry("docs/readme.txt", "hello")});
  ASSERT_NE(w, nullptr);
  PostMessageW(w, WM_SYSCOMMAND, 0xFF0, 0);
  HWND view = uidriver::WaitForWindow(L"Package Contents", 10000, stub_.Id());
  ASSERT_NE(view, nullptr);
  HWND list = uidriver::Control(view, 1008);
  DWORD_PTR rows = 0;
  SendMessageTimeoutW(list, 0x1004 /* LVM_GETITEMCOUNT */, 0, 0, SMTO_ABORTIFHUNG, 2000, &rows);
  EXPECT_EQ(rows, 5u);  // window.xml, setup.exe, ryx_data.xml and the two docs entries
  RECT r;
  GetWindowRect(view, &r);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 200);
  PostMessageW(view, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 100 && IsWindow(view); ++i) Sleep(50);
  ASSERT_FALSE(IsWindow(view)) << "Esc did not close the contents view";
  EXPECT_EQ(CloseAndWait(w), 3u);

  HWND disabled = Start(PackageData(Setting("DISABLE_VIEW_CONTENTS", "1")));
  ASSERT_NE(disabled, nullptr);
  PostMessageW(disabled, WM_SYSCOMMAND, 0xFF0, 0);
  // Without the menu item the command is not the stub's: no contents view.
  EXPECT_TRUE(uidriver::NoWindowFor(L"Package Contents", 1500, stub_.Id()));
  EXPECT_EQ(CloseAndWait(disabled), 3u);
}

TEST_F(MainWindow, DecliningTheLicenseKeepsTheWindowOpen) {
  std::string license = "<license><filename lang=\"en\">license.txt</filename></license>";
  HWND w =
      Start(PackageData("", license), L"", true, {Entry("license.txt", "line one\nline two\n")});
  ASSERT_NE(w, nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    uidriver::Click(w, kInstall);
    HWND dialog = uidriver::WaitForWindow(L"License Agreement", 10000, stub_.Id());
    ASSERT_NE(dialog, nullptr) << "attempt " << attempt;
    EXPECT_EQ(uidriver::Text(uidriver::Control(dialog, 1012)), L"line one\r\nline two\r\n");
    uidriver::Click(dialog, IDCANCEL);
    Sleep(300);
    EXPECT_TRUE(IsWindow(w));
  }
  EXPECT_EQ(CloseAndWait(w), 3u);
}

}  // namespace
}  // namespace mainwindow
