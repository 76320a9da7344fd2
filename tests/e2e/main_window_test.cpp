// The main package window of the real stub under Wine and Xvfb.
#include <windows.h>
#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"
#include "uidriver/uidriver.h"

using ::testing::HasSubstr;

namespace {

// Builds real installer packages on disk, starts them as separate processes and drives their main
// window from outside with window messages, key presses and clicks, then compares texts, control
// states and exit codes. The fixture tests pack small XML entries around the stub and read the
// window without completing an install. The run tests build a package from a recipe and follow a
// whole install or extraction through the report file, the verbose log and the files left behind.
// Both kinds follow one order: build, start, wait for the window by caption and process id, act,
// then wait for the exit. A stub whose window does not appear is killed before the test fails.
const wchar_t kCaption[] = L"Brelmont Package Setup";
// Control ids in the stub's dialog. They are also the command values posted to it, so they have to
// match the ids the stub uses.
const int kInstall = 1002, kExtract = 1003, kClose = 1004, kPrompt = 1001, kDescription = 1006;
// The three prompts are compared whole, so a change of one character or space in the stub's text
// fails the tests. The double spaces after the full stops count too.
const wchar_t kPromptBoth[] =
    L"Brelmont Setup is ready to install the contents of this package.  Press 'Install' to run the "
    L"installation program or press 'Extract...' to only extract the files.";
const wchar_t kPromptInstall[] =
    L"Brelmont Setup is ready to install the contents of this package.  Press 'Install' to run the "
    L"installation program or press 'Close' to exit.";
const wchar_t kPromptExtract[] =
    L"Press the 'Extract' button to save the package contents in a folder on your computer, or "
    L"choose "
    L"'Close' to exit.";

// The default date 0x21 is 1 << 5 | 1 in the DOS layout: month 1, day 1, year 1980 + 0. Month and
// day count from 1 there, so a plain 0 would name no day.
ryxpack::PackEntry Entry(const std::string& name, const std::string& text, uint16_t date = 0x21,
                         uint16_t time = 0) {
  ryxpack::PackEntry e;
  e.name = name;
  e.data.assign(text.begin(), text.end());
  e.dosDate = date;
  e.dosTime = time;
  return e;
}

// Without the command the install element stays in place but empty, which is how the "no install
// command" case gets a window that offers only Extract.
std::string Definition(bool withCommand) {
  return std::string(
             "<?xml version=\"1.0\"?>\n<ryx_package version=\"2.0.1.0\">\n"
             "  <filename>window.exe</filename>\n"
             "  <name><name_xlate lang=\"en\">Window Test Driver</name_xlate></name>\n"
             "  <version value=\"1.2.3\"/>\n"
             "  <description><description_xlate lang=\"en\">Drives the "
             "window.</description_xlate></description>\n"
             "  <installation><install>") +
         (withCommand ? "<command>setup.exe</command>" : "") +
         "</install></installation>\n</ryx_package>\n";
}

// The result is never empty, even for empty settings, so Start adds a ryx_data.xml entry for it.
// `extra` goes beside the settings element, not inside it, and takes the license and configuration
// parts.
std::string PackageData(const std::string& settings, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?>\n<ryx_pkg_data><settings>" + settings + "</settings>" + extra +
         "</ryx_pkg_data>\n";
}

// Name and value go into the XML unescaped, so neither may hold quotes, ampersands or angle
// brackets. Setting("LARGE_WINDOW", "1") gives <value name="LARGE_WINDOW" value="1"/>.
std::string Setting(const char* name, const char* value) {
  return std::string("<value name=\"") + name + "\" value=\"" + value + "\"/>";
}

// One fixture may start several packages in turn, but they share one path and one process object.
// A test therefore has to end the running stub with CloseAndWait before it calls Start again.
// Members are destroyed in reverse order, so stub_ goes before the directory that holds its
// program.
class MainWindow : public ::testing::Test {
 protected:
  MainWindow() : dir_(L"mainwin") {}

  // Builds window.exe with the given package data and starts it with `args`.
  HWND Start(const std::string& packageData, const std::wstring& args = L"",
             bool withCommand = true, std::vector<ryxpack::PackEntry> extra = {}) {
    // The order is fixed: window.xml, setup.exe, ryx_data.xml if there is package data, then the
    // extra entries. With package data and two extras that makes 2 + 1 + 2 = 5 entries, the number
    // the contents view test expects.
    std::vector<ryxpack::PackEntry> entries = {Entry("window.xml", Definition(withCommand)),
                                               Entry("setup.exe", "not run here")};
    if (!packageData.empty()) entries.push_back(Entry("ryx_data.xml", packageData));
    for (auto& e : extra) entries.push_back(std::move(e));
    ryxpack::PackOptions options;
    options.stubPath = support::SiblingProgram(L"ryxstub.exe");
    std::string error;
    package_ = dir_.File(L"window.exe");
    // These are EXPECT, not ASSERT, because an ASSERT returns without a value and cannot stand in
    // a function that returns a window. The caller has to check the returned handle for null
    // itself.
    EXPECT_TRUE(ryxpack::BuildPackageFile(entries, options, package_.c_str(), nullptr, &error))
        << error;
    EXPECT_TRUE(stub_.Start(package_, args));
    // Caption, process id and dialog class together pick the window, so a dialog of another
    // process with the same caption is not taken for it.
    HWND w = uidriver::WaitForWindow(kCaption, 30000, stub_.Id(), L"#32770");
    if (!w) stub_.Kill();
    return w;
  }

  // Posts the command instead of sending it, so the test does not block inside the other process
  // while its window goes down. The stub gets 30 seconds to exit and is killed after that, which
  // leaves the path free for the next Start.
  DWORD CloseAndWait(HWND window, int command = kClose) {
    // Esc and the close box send IDCANCEL, which has no control of its own.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    // No test expects this value, so a wait that stores no exit code fails the caller's comparison
    // instead of passing by chance.
    DWORD code = 0xFFFF;
    if (!stub_.Wait(30000, code)) stub_.Kill();
    return code;
  }

  e2e::ScratchDir dir_;
  std::wstring package_;
  uidriver::Process stub_;
};

TEST_F(MainWindow, ShowsThePackageAndCloseExitsWithThree) {
  HWND w = Start(PackageData(""));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(uidriver::Text(uidriver::Control(w, kPrompt)), kPromptBoth);
  std::wstring description = uidriver::Text(uidriver::Control(w, kDescription));
  EXPECT_THAT(description, HasSubstr(L"Window Test Driver"));
  EXPECT_THAT(description, HasSubstr(L"Version: 1.2.3"));
  EXPECT_THAT(description, HasSubstr(L"Drives the window."));
  // These comparisons need the substring checks above: find gives npos, the largest value, for a
  // text that is not there, and "less than npos" would then pass.
  EXPECT_LT(description.find(L"Window Test Driver"), description.find(L"Version: 1.2.3"));
  EXPECT_LT(description.find(L"Version: 1.2.3"), description.find(L"Drives the window."));
  // The package data names no configuration file, so the description must not carry the date line.
  EXPECT_EQ(description.find(L"Last Configured: "), std::wstring::npos);

  uidriver::ControlState install = uidriver::State(w, kInstall);
  uidriver::ControlState extract = uidriver::State(w, kExtract);
  EXPECT_TRUE(install.visible && install.enabled && install.isDefault && install.focused);
  EXPECT_TRUE(extract.visible && extract.enabled);
  EXPECT_FALSE(extract.isDefault);
  EXPECT_EQ(CloseAndWait(w), 3u);
}

TEST_F(MainWindow, EscapeIsCloseAndDosRetCodeInvertsIt) {
  HWND w = Start(PackageData(""), L"/dosretcode");
  ASSERT_NE(w, nullptr);
  // The same way out gives 3 without the switch, so 0 here shows that the switch changed the value
  // and that IDCANCEL closes the window as the Close button does.
  EXPECT_EQ(CloseAndWait(w, IDCANCEL), 0u);
}

// One row of settings with the buttons and the prompt they must lead to. An expected "shown" also
// stands for "enabled", since the test checks both against the same flag.
struct ButtonCase {
  const char* name;
  std::string settings;
  bool withCommand;
  bool installShown;
  bool extractShown;
  const wchar_t* prompt;
};

TEST_F(MainWindow, ButtonsFollowTheSettings) {
  // Extract stays when both buttons are disabled, so the window is never left with Close alone in
  // these cases. The last row shows that only the exact text "1" counts: "true" and "01" leave
  // both buttons on.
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
    // Rebuilds window.exe at the same path, which works because the close at the end of the round
    // has ended the previous stub.
    HWND w = Start(PackageData(c.settings), L"", c.withCommand);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(uidriver::Text(uidriver::Control(w, kPrompt)), c.prompt);
    uidriver::ControlState install = uidriver::State(w, kInstall);
    uidriver::ControlState extract = uidriver::State(w, kExtract);
    EXPECT_EQ(install.visible, c.installShown);
    EXPECT_EQ(install.enabled, c.installShown);
    EXPECT_EQ(extract.visible, c.extractShown);
    EXPECT_EQ(extract.enabled, c.extractShown);
    // The first button still shown must be both the default and the focused one: Install if it is
    // there, otherwise Extract.
    HWND defaultOne = uidriver::Control(w, c.installShown ? kInstall : kExtract);
    EXPECT_TRUE(uidriver::State(w, c.installShown ? kInstall : kExtract).isDefault);
    EXPECT_TRUE(uidriver::State(w, c.installShown ? kInstall : kExtract).focused);
    if (!c.installShown) {
      // Extract sits where Install was.
      RECT e, i;
      GetWindowRect(defaultOne, &e);
      // A hidden window keeps its rectangle, so the place of the hidden Install button can still
      // be read. Both rectangles are in screen coordinates and compare directly.
      GetWindowRect(uidriver::Control(w, kInstall), &i);
      EXPECT_EQ(e.left, i.left);
      EXPECT_EQ(e.top, i.top);
    }
    EXPECT_EQ(CloseAndWait(w), 3u);
  }
}

// LARGE_WINDOW "1" picks the tall template: twice the description's height.
TEST_F(MainWindow, LargeWindowSettingPicksTheTallTemplate) {
  // Builds, measures and closes one window per call. The checks inside are EXPECT because the
  // lambda returns a value. A window that does not open gives 0, which the check on the normal
  // height catches.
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
  // The dialog units give a ratio of 162 / 66, about 2.45, which leaves room for rounding to
  // pixels above the factor of 2.
  EXPECT_GT(large, normal * 2);  // 162 against 66 dialog units
  EXPECT_EQ(notExactlyOne, normal);
}

TEST_F(MainWindow, DescriptionNeverKeepsTheFocus) {
  HWND w = Start(PackageData(""));
  ASSERT_NE(w, nullptr);
  HWND description = uidriver::Control(w, kDescription);
  // A click into the description: button down and up at its centre.
  RECT r;
  GetClientRect(description, &r);
  // Mouse messages take client coordinates, and a client rectangle starts at 0,0, so half of right
  // and bottom is the centre.
  LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(description, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(description, WM_LBUTTONUP, 0, at);
  // The two messages are only posted, so the stub needs time to handle them. Checked at once, the
  // focus could still be on Install simply because the click had not arrived.
  Sleep(500);
  EXPECT_TRUE(uidriver::State(w, kInstall).focused);
  EXPECT_EQ(CloseAndWait(w), 3u);
}

// True when the control gets the keyboard focus within two seconds.
bool FocusMovesTo(HWND window, int id) {
  // 40 looks with 50 ms between them make the two seconds. Polling is needed because a key press
  // takes effect in the other process some time after it is issued.
  for (int i = 0; i < 40; ++i) {
    if (uidriver::State(window, id).focused) return true;
    Sleep(50);
  }
  return false;
}

// The keyboard reaches the three buttons only: Tab and Shift+Tab go round
// them in both templates (the description is read with the mouse).
TEST_F(MainWindow, TabAndShiftTabCycleThroughTheButtons) {
  const struct {
    const char* name;
    std::string settings;
  } templates[] = {{"normal", ""}, {"large", Setting("LARGE_WINDOW", "1")}};
  // Four Tabs from Install go Extract, Close, Install, Extract, which includes the wrap at the
  // end. Shift+Tab then goes back from Extract: Install, Close, Extract, Install, which includes
  // the wrap at the start.
  const struct {
    bool shift;
    int focus;
  } steps[] = {{false, kExtract}, {false, kClose}, {false, kInstall}, {false, kExtract},
               {true, kInstall},  {true, kClose},  {true, kExtract},  {true, kInstall}};
  for (const auto& t : templates) {
    SCOPED_TRACE(t.name);
    HWND w = Start(PackageData(t.settings));
    ASSERT_NE(w, nullptr);
    // The steps count from Install, so they mean nothing until the focus is really there.
    ASSERT_TRUE(FocusMovesTo(w, kInstall));
    for (size_t i = 0; i < std::size(steps); ++i) {
      // ASSERT, because a key that did not reach the window would put all later steps one button
      // off.
      ASSERT_TRUE(uidriver::PressKey(w, VK_TAB, steps[i].shift)) << "not the foreground window";
      EXPECT_TRUE(FocusMovesTo(w, steps[i].focus)) << "step " << i;
    }
    EXPECT_EQ(CloseAndWait(w), 3u);
  }
}

TEST_F(MainWindow, ConfigurationDateShownWhenTheEntryExists) {
  std::string config =
      "<configuration><configui><filename lang=\"en\">cfgui.exe</filename></configui>"
      "<config_file><filename>site.cfg</filename></config_file></configuration>";
  // 2024-03-05 14:07:10 as DOS date and time
  const uint16_t date = ((2024 - 1980) << 9) | (3 << 5) | 5;
  // DOS time keeps seconds in units of two, so 10 seconds is stored as 5, and an odd second could
  // not be kept. The value is 0x7000 + 0xE0 + 5 = 0x70E5. The date above counts years from 1980:
  // 44 << 9, plus month and day, gives 0x5865.
  const uint16_t time = (14 << 11) | (7 << 5) | 5;
  HWND w = Start(PackageData("", config), L"", true, {Entry("site.cfg", "x=1", date, time)});
  ASSERT_NE(w, nullptr);
  std::wstring description = uidriver::Text(uidriver::Control(w, kDescription));
  EXPECT_THAT(description, HasSubstr(L"Last Configured: "));
  // The third field is the day of the week, which the formatting calls ignore, so 0 does for it.
  // The day of the month comes after it.
  SYSTEMTIME st = {2024, 3, 0, 5, 14, 7, 10, 0};
  wchar_t expectedDate[64], expectedTime[64];
  // The expected text is formatted here with the system default locale rather than written out, so
  // the test holds whatever date and time format the machine uses.
  GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &st, nullptr, expectedDate, 64);
  GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &st, nullptr, expectedTime, 64);
  EXPECT_THAT(description,
              HasSubstr(std::wstring(L"Last Configured: ") + expectedDate + L", " + expectedTime));
  EXPECT_EQ(CloseAndWait(w), 3u);

  // Named but absent from the archive: no line at all.
  HWND absent = Start(PackageData("", config));
  // The same configuration names site.cfg, but this package has no such entry, so there is no time
  // stamp to show.
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(uidriver::Text(uidriver::Control(absent, kDescription)).find(L"Last Configured"),
            std::wstring::npos);
  EXPECT_EQ(CloseAndWait(absent), 3u);
}

TEST_F(MainWindow, ViewContentsListsEveryEntryUnlessDisabled) {
  HWND w =
      Start(PackageData(""), L"", true, {Entry("docs/", ""), Entry("docs/readme.txt", "hello")});
  ASSERT_NE(w, nullptr);
  // The view is opened by a system menu command. 0xFF0 lies below 0xF000, where Windows' own
  // system commands begin, and its low four bits are clear, as Windows uses those itself.
  PostMessageW(w, WM_SYSCOMMAND, 0xFF0, 0);
  HWND view = uidriver::WaitForWindow(L"Package Contents", 10000, stub_.Id());
  ASSERT_NE(view, nullptr);
  HWND list = uidriver::Control(view, 1008);
  DWORD_PTR rows = 0;
  // The message carries no pointer, so it works across processes. If the list does not answer
  // within two seconds, rows keeps its 0 and the check fails.
  SendMessageTimeoutW(list, 0x1004 /* LVM_GETITEMCOUNT */, 0, 0, SMTO_ABORTIFHUNG, 2000, &rows);
  EXPECT_EQ(rows, 5u);  // window.xml, setup.exe, ryx_data.xml and the two docs entries
  RECT r;
  GetWindowRect(view, &r);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 200);
  PostMessageW(view, WM_COMMAND, IDCANCEL, 0);
  // Waits up to 5 seconds (100 times 50 ms) for the view to be destroyed, as the cancel command
  // was only posted.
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
  // The second round shows that declining leaves the window in a state where Install still works
  // and asks for the license again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    uidriver::Click(w, kInstall);
    HWND dialog = uidriver::WaitForWindow(L"License Agreement", 10000, stub_.Id());
    ASSERT_NE(dialog, nullptr) << "attempt " << attempt;
    // The entry was packed with bare line feeds, and the dialog has to show them as carriage
    // return and line feed pairs.
    EXPECT_EQ(uidriver::Text(uidriver::Control(dialog, 1012)), L"line one\r\nline two\r\n");
    uidriver::Click(dialog, IDCANCEL);
    // Gives the main window time to go away if declining were to end it, since a check right after
    // the click could come too early.
    Sleep(300);
    EXPECT_TRUE(IsWindow(w));
  }
  EXPECT_EQ(CloseAndWait(w), 3u);
}

}  // namespace

#include "e2e/run_util.h"

namespace {

// Install from the window: the progress window, the setup utility, then the
// window goes and the program exits with the run's value.
TEST(MainWindowRun, InstallRunsTheSetupUtilityAndEndsTheWindow) {
  e2e::ScratchDir dir(L"mainrun");
  runtest::PackageRecipe spec;
  spec.tag = L"mainrun";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  std::wstring report = dir.File(L"report.txt");
  uidriver::Process stub;
  // The environment tells the setup utility where to leave its report and which value to exit
  // with. The 1 comes back below as the exit code of the stub, so it shows that the utility's
  // value is passed on, unlike the 3 of a plain close.
  ASSERT_TRUE(
      stub.Start(package.path, L"", L"", {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"}));
  HWND w = uidriver::WaitForWindow(kCaption, 30000, stub.Id(), L"#32770");
  if (!w) stub.Kill();
  ASSERT_NE(w, nullptr);
  uidriver::Click(w, kInstall);
  EXPECT_NE(uidriver::WaitForWindow(L"Extraction Progress", 20000, stub.Id()), nullptr);
  DWORD code = 0xFFFF;
  if (!stub.Wait(60000, code)) stub.Kill();
  EXPECT_EQ(code, 1u);
  std::string recorded;
  ASSERT_TRUE(e2e::ReadWholeFile(report, recorded)) << "the setup utility did not run";
  EXPECT_NE(runtest::ReportValue(recorded, "cmdline").find("setup.exe"), std::string::npos);
}

}  // namespace

namespace {

// Carries the search into the window callback and the result out. found must start as null, since
// the callback writes it only on a match and null then means "none".
struct OtherDialog {
  DWORD pid;
  HWND except;
  HWND found;
};

// Takes the first visible dialog of the process that is not the main window, which has the same
// class and so must be excluded by handle. Returning FALSE ends the enumeration, so a later match
// does not replace the first.
BOOL CALLBACK FindOtherDialog(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<OtherDialog*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner == s->pid && w != s->except && IsWindowVisible(w) &&
      uidriver::ClassName(w) == L"#32770") {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// EnumChildWindows also visits the children of children, so the tree is found however deep the
// picker nests it. The caller's handle stays as it was when there is no tree.
BOOL CALLBACK FindTree(HWND w, LPARAM p) {
  if (uidriver::ClassName(w) == L"SysTreeView32") {
    *reinterpret_cast<HWND*>(p) = w;
    return FALSE;
  }
  return TRUE;
}

// The text of the tree view's selected item in another process: the item
// record and its text buffer have to live in that process.
std::wstring SelectedTreeText(HWND tree, DWORD pid) {
  std::wstring text;
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return text;
  // The item handle has meaning only inside the tree's process, so it is passed back there
  // unchanged. Zero means nothing is selected yet, and the function then returns an empty text,
  // which lets the caller poll.
  const LRESULT selected = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  auto* remote =
      static_cast<BYTE*>(VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  // The remote block holds the item record first and the text right behind it. The text takes
  // MAX_PATH characters, 260 * 2 = 520 bytes, so both fit well into the 4096. The record has this
  // program's layout, so both processes must have the same pointer size.
  if (selected && remote) {
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = reinterpret_cast<HTREEITEM>(selected);
    item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    item.cchTextMax = MAX_PATH;
    wchar_t buffer[MAX_PATH] = {};
    // Windows does not copy the data behind this message's pointer between processes, so the
    // record is written over, filled in there and read back, in that order. A step that fails
    // stops the chain and leaves the text empty. Reading one character less than the buffer holds
    // keeps its last zero as the terminator.
    if (WriteProcessMemory(process, remote, &item, sizeof(item), nullptr) &&
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) &&
        ReadProcessMemory(process, remote + sizeof(TVITEMW), buffer,
                          sizeof(buffer) - sizeof(wchar_t), nullptr)) {
      text = buffer;
    }
  }
  // MEM_RELEASE requires a size of 0 and frees the whole block. It has to come before the handle
  // is closed, as it needs that handle.
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return text;
}

// Extract... asks for a folder, opened on the package's own folder; OK
// extracts there and the window stays open.
TEST(MainWindowRun, ExtractAsksForAFolderOpenedOnThePackage) {
  // Not under the temporary folder: the shell's tree does not show that
  // (hidden) folder, so the picker could not be seen selecting it.
  e2e::ScratchDir dir(L"mainextract", L"C:\\");
  runtest::PackageRecipe spec;
  spec.tag = L"mainextract";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(package.path, L""));
  HWND w = uidriver::WaitForWindow(kCaption, 30000, stub.Id(), L"#32770");
  if (!w) stub.Kill();
  ASSERT_NE(w, nullptr);
  uidriver::Click(w, kExtract);

  OtherDialog search{stub.Id(), w, nullptr};
  // Up to 200 rounds of 50 ms, about 10 seconds. The picker is found by its class and process, not
  // by its caption.
  for (int i = 0; i < 200 && !search.found; ++i) {
    Sleep(50);
    EnumWindows(FindOtherDialog, reinterpret_cast<LPARAM>(&search));
  }
  ASSERT_NE(search.found, nullptr) << "no folder picker";
  EXPECT_THAT(uidriver::ChildTexts(search.found),
              ::testing::Contains(
                  std::wstring(L"Select a folder to hold the extracted package contents.")));
  // The picker opens on the package's folder (it fills its tree first).
  HWND tree = nullptr;
  EnumChildWindows(search.found, FindTree, reinterpret_cast<LPARAM>(&tree));
  ASSERT_NE(tree, nullptr);
  // The tree shows only the last part of a path, so C:\abc is looked for as "abc". The path must
  // not end in a backslash, or the leaf would be empty and the loop below would end at once.
  const std::wstring leaf = dir.Path().substr(dir.Path().find_last_of(L'\\') + 1);
  std::wstring selected;
  // The selection can change while the picker fills its tree, so it is read again every 100 ms,
  // for about 30 seconds at most.
  for (int i = 0; i < 300 && selected != leaf; ++i) {
    Sleep(100);
    selected = SelectedTreeText(tree, stub.Id());
  }
  ASSERT_EQ(selected, leaf) << "the picker did not open on the package's folder";
  // OK is clicked only once the selection is known, because the files are expected in the folder
  // selected at that moment.
  uidriver::Click(search.found, IDOK);

  // The setup utility of the package lands beside the package.
  const std::wstring extracted = dir.File(L"setup.exe");
  for (int i = 0; i < 200 && !runtest::Exists(extracted); ++i) Sleep(50);
  EXPECT_TRUE(runtest::Exists(extracted));
  Sleep(2500);  // the progress window's 2 seconds
  EXPECT_TRUE(IsWindow(w)) << "the window stays open after an extraction";
  EXPECT_EQ(uidriver::Text(uidriver::Control(w, kPrompt)), kPromptBoth);
  PostMessageW(w, WM_COMMAND, kClose, 0);
  DWORD code = 0xFFFF;
  if (!stub.Wait(30000, code)) stub.Kill();
  EXPECT_EQ(code, 3u);
}

}  // namespace

namespace {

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
  HWND w = uidriver::WaitForWindow(kCaption, 30000, stub.Id(), L"#32770");
  if (!w) stub.Kill();
  ASSERT_NE(w, nullptr);
  // The focus starts on Install: three Tabs make the full round back to it, and two more lead to
  // Close.
  const int path[] = {kExtract, kClose, kInstall, kExtract, kClose};
  for (int id : path) {
    EXPECT_TRUE(uidriver::PressKey(w, VK_TAB));
    EXPECT_TRUE(FocusMovesTo(w, id));
  }
  // Enter must act on the focused Close button, not on Install, where the window started. The exit
  // code 3 and the absent report tell the two apart.
  EXPECT_TRUE(uidriver::PressKey(w, VK_RETURN));
  DWORD code = 0xFFFF;
  if (!stub.Wait(30000, code)) stub.Kill();
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(runtest::Exists(report)) << "the setup utility ran";
}

// SMBIOS table: one type-224 structure with TPM state 1, then the end.
const wchar_t kTpmTable[] = L"RYX_FAKE_SMBIOS=E00500000100007F0400000000";

// Counts matches that do not overlap, since the search goes on behind each match: "aa" is found
// twice in "aaaa". The piece must not be empty, because the search moves on by its length.
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

// The run's own dialog beside the main window (a message box carries the
// same caption), or none within the time.
HWND WaitForOtherDialog(DWORD pid, HWND mainWindow, DWORD timeoutMs) {
  OtherDialog search{pid, mainWindow, nullptr};
  // Looks before it sleeps, so a timeout of 0 still gives one look at the present state. With
  // 20000 the last look comes after 400 sleeps of 50 ms.
  for (DWORD waited = 0;; waited += 50) {
    EnumWindows(FindOtherDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found || waited >= timeoutMs) return search.found;
    Sleep(50);
  }
}

struct SecondInstallCase {
  const char* name;
  bool tpmCaution;  // the run first shows its caution box, which has no owner
};

// A run pumps the thread's messages; an Install that comes in meanwhile
// starts no second run: the utility runs once and the log holds one whole
// session.
TEST(MainWindowRun, SecondInstallDuringARunStartsNothing) {
  const SecondInstallCase cases[] = {
      {"during the progress window's hold", false},
      {"while the TPM caution box is open", true},
  };
  for (const SecondInstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScratchDir dir(L"mainonce");
    runtest::PackageRecipe spec;
    spec.tag = L"mainonce";
    spec.stub = L"ryxstub_probeseam.exe";
    // The caution case needs both this path in the package and the table in the environment below.
    // The other case sets neither and goes straight to the progress window.
    if (c.tpmCaution) spec.expectedPath = "firmware:system:ryxtest";
    runtest::Package package = runtest::BuildPackage(dir, spec);
    // Starts without a log, so the session counts below can come only from this run.
    DeleteFileW(runtest::VerboseLogPath(package).c_str());
    std::wstring report = dir.File(L"report.txt");
    std::vector<std::wstring> env = {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"};
    if (c.tpmCaution) env.push_back(kTpmTable);
    uidriver::Process stub;
    ASSERT_TRUE(stub.Start(package.path, L"/verbose_log", L"", env));
    HWND w = uidriver::WaitForWindow(kCaption, 30000, stub.Id(), L"#32770");
    if (!w) stub.Kill();
    ASSERT_NE(w, nullptr);
    uidriver::Click(w, kInstall);
    if (c.tpmCaution) {
      HWND box = WaitForOtherDialog(stub.Id(), w, 20000);
      if (!box) stub.Kill();
      ASSERT_NE(box, nullptr) << "no TPM caution";
      uidriver::Click(w, kInstall);
      Sleep(1000);  // the box's loop hands the command to the window
      // A timeout of 0 takes one look without waiting: the dialog found must still be the first
      // box.
      EXPECT_EQ(WaitForOtherDialog(stub.Id(), w, 0), box) << "a second run began";
      // Dismissing the box lets the first run go on to the setup utility, whose exit value is
      // checked below.
      uidriver::Click(box, IDOK);
    } else {
      // The second click has to fall inside the run, so the test first waits until the progress
      // window shows that it has begun.
      ASSERT_NE(uidriver::WaitForWindow(L"Extraction Progress", 20000, stub.Id()), nullptr);
      uidriver::Click(w, kInstall);
    }
    DWORD code = 0xFFFF;
    if (!stub.Wait(60000, code)) stub.Kill();
    EXPECT_EQ(code, 1u);
    std::string recorded;
    ASSERT_TRUE(e2e::ReadWholeFile(report, recorded)) << "the setup utility did not run";
    // The report and the log are checked separately: the report shows one start of the utility,
    // and the log shows one session with one start line, one end line and one return code.
    EXPECT_EQ(Count(recorded, "cmdline="), 1u) << recorded;
    const std::string verbose = runtest::ReadVerboseLog(package);
    EXPECT_EQ(Count(verbose, "Verbose Log Session Start"), 1u) << verbose;
    EXPECT_EQ(Count(verbose, "Executing setup utility"), 1u) << verbose;
    EXPECT_EQ(Count(verbose, "Log Session End."), 1u) << verbose;
    EXPECT_EQ(Count(verbose, "Return Code (1)"), 1u) << verbose;
    DeleteFileW(runtest::VerboseLogPath(package).c_str());
  }
}

// Install from the window whose setup command line cannot be built (the
// parameters alone exceed what a process may be given): the hidden window
// goes like after any failed run, and the program exits with 0.
TEST(MainWindowRun, InstallWhoseCommandLineCannotBeBuiltEndsTheWindow) {
  e2e::ScratchDir dir(L"mainlong");
  runtest::PackageRecipe spec;
  spec.tag = L"mainlong";
  // Windows allows 32767 characters for a process's command line, so 33000 are too many even
  // before the program name is added.
  spec.params = std::string(33000, 'p');
  runtest::Package package = runtest::BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  std::wstring report = dir.File(L"report.txt");
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(package.path, L"/verbose_log", L"",
                         {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"}));
  HWND w = uidriver::WaitForWindow(kCaption, 30000, stub.Id(), L"#32770");
  if (!w) stub.Kill();
  ASSERT_NE(w, nullptr);
  uidriver::Click(w, kInstall);
  DWORD code = 0xFFFF;
  // Kept apart from the exit code so that a window that never ends is reported as such and not as
  // a wrong value.
  const bool ended = stub.Wait(60000, code);
  if (!ended) stub.Kill();
  ASSERT_TRUE(ended) << "the window stayed (hidden)";
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(runtest::Exists(report)) << "the setup utility ran";
  // The exit value 0 alone would not tell why nothing ran. The log line shows that the run stopped
  // at building the command line, before any process was started.
  EXPECT_NE(runtest::ReadVerboseLog(package).find("Building installation command line... Failed!"),
            std::string::npos);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

}  // namespace
