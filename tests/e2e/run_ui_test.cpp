// A no-prompt install under the X display: the progress window, and the
// reboot question after an exit code 2 with both answers. The stub with test
// answers records the restart request instead of making it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/run_util.h"
#include "uidriver/uidriver.h"

namespace {

const wchar_t kProgressCaption[] = L"Extraction Progress";
const wchar_t kRebootCaption[] = L"Reboot Confirmation";
const wchar_t kRebootText[] =
    L"A reboot is required to finish the installation completely.\r\n\r\nDo you want to reboot "
    L"your system now?";
constexpr int kProgressBar = 1011;

struct Started {
  uidriver::Process stub;
  std::wstring restartReport;
};

// Waits until the progress bar shows 100 (the window stays 2 seconds at 100).
int HighestProgress(HWND window, DWORD timeoutMs) {
  // Stays -1 if the window is gone before the first reading.
  int highest = -1;
  const DWORD start = GetTickCount();
  // The unsigned subtraction stays right when the tick count wraps to zero.
  while (IsWindow(window) && GetTickCount() - start < timeoutMs && highest < 100) {
    highest = std::max(highest, uidriver::ProgressPosition(window, kProgressBar));
    Sleep(20);
  }
  return highest;
}

// Runs the stub without waiting for it, so that a test can work its windows in between: Build,
// Start, then the window checks, then Finish. The two report files are read after the stub has
// ended.
class RunNoPrompt : public ::testing::Test {
 protected:
  runtest::Package Build(const std::string& dataXml = "") {
    runtest::PackageRecipe spec;
    spec.tag = L"ui";
    spec.stub = L"ryxstub_probeseam.exe";
    spec.dataXml = dataXml;
    return runtest::BuildPackage(dir_, spec);
  }
  // ASSERT_TRUE needs a void function, so the process is handed back through the reference. A
  // failed start ends this helper but not the test that called it.
  void Start(uidriver::Process& stub, const runtest::Package& package, const std::wstring& args,
             int exitCode) {
    ASSERT_TRUE(
        stub.Start(package.path, args, dir_.Path(),
                   {L"RYX_SETUP_EXIT=" + std::to_wstring(exitCode), L"RYX_SETUP_REPORT=" + report_,
                    L"RYX_FAKE_RESTART_REPORT=" + restart_}));
  }
  DWORD Finish(uidriver::Process& stub) {
    // No test expects this value.
    DWORD code = 0xFFFF;
    if (!stub.Wait(120000, code)) {
      // Without this a hung stub would outlive the test and keep its window open.
      stub.Kill();
      ADD_FAILURE() << "stub did not end";
    }
    return code;
  }
  std::wstring RestartRequest() {
    std::string bytes;
    // No file means that no restart was requested; the tests compare with this text.
    if (!e2e::ReadWholeFile(restart_, bytes)) return L"<none>";
    // The file holds UTF-16 text, so two bytes make one character.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  }

  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in order of declaration.
  e2e::ScratchDir dir_{L"ui"};
  std::wstring report_ = dir_.File(L"report.txt");
  std::wstring restart_ = dir_.File(L"restart.txt");
};

TEST_F(RunNoPrompt, ProgressWindowReachesFullAndUtilityRuns) {
  runtest::Package package = Build();
  uidriver::Process stub;
  Start(stub, package, L"/noprompt", 1);
  // The process id keeps a window of the same caption from another stub out of the test.
  HWND progress = uidriver::WaitForWindow(kProgressCaption, 60000, stub.Id());
  ASSERT_TRUE(progress) << "no progress window";
  EXPECT_EQ(uidriver::ClassName(uidriver::Control(progress, kProgressBar)), L"msctls_progress32");
  // Must come before Finish, because the bar can be read only while its window exists.
  EXPECT_EQ(HighestProgress(progress, 30000), 100);
  EXPECT_EQ(Finish(stub), 1u);
  std::string report;
  EXPECT_TRUE(e2e::ReadWholeFile(report_, report));
  EXPECT_EQ(RestartRequest(), L"<none>");
}

// One row of the reboot test. The defaults stand for a utility that itself ends with 2 and has no
// code map, so the first two rows leave them out.
struct Answer {
  const char* name;
  int button;
  std::wstring args;
  std::wstring restart;
  int setupExit = 2;
  std::string returnMap;  // "source=dest" or ""
};

// "3010=2" splits at index 4 into source 3010 and dest 2. A row that is not empty must contain
// '='. An empty one gives empty text, and BuildPackage then adds no ryx_data.xml.
std::string ReturnMap(const std::string& row) {
  if (row.empty()) return "";
  const size_t eq = row.find('=');
  return "<ryx_pkg_data><installation><install><returncode_map><map source=\"" + row.substr(0, eq) +
         "\" dest=\"" + row.substr(eq + 1) +
         "\"/></returncode_map></install></installation></ryx_pkg_data>";
}

class RunRebootQuestion : public RunNoPrompt, public ::testing::WithParamInterface<Answer> {};

// A translated 2 asks even with "/reboot"; the answer alone decides.
TEST_P(RunRebootQuestion, AnswerDecidesTheRestart) {
  const Answer& a = GetParam();
  runtest::Package package = Build(ReturnMap(a.returnMap));
  uidriver::Process stub;
  Start(stub, package, a.args, a.setupExit);
  // #32770 is the window class of standard Windows dialogs, message boxes among them.
  HWND box = uidriver::WaitForWindow(kRebootCaption, 90000, stub.Id(), L"#32770");
  ASSERT_TRUE(box) << "no reboot question";
  EXPECT_EQ(uidriver::MessageBoxText(box), kRebootText);
  EXPECT_TRUE(uidriver::Click(box, a.button));
  // The exit code stays 2 whatever the answer, also where the utility ended with 3010 and the map
  // made it 2.
  EXPECT_EQ(Finish(stub), 2u);
  EXPECT_EQ(RestartRequest(), a.restart);
}

// The number after the message follows "/t": 60 in the second row, 0 in the last, which has no
// such option. With IDNO nothing is requested, even with "/reboot".
const Answer kAnswers[] = {
    {"no_with_reboot_option", IDNO, L"/noprompt /reboot", L"<none>"},
    {"yes_with_timeout", IDYES, L"/noprompt /t 60",
     L"Brelmont Setup is initiating a reboot of your system.|60|1|1"},
    {"mapped_3010_no_with_reboot_option", IDNO, L"/noprompt /reboot", L"<none>", 3010, "3010=2"},
    {"mapped_3010_yes", IDYES, L"/noprompt",
     L"Brelmont Setup is initiating a reboot of your system.|0|1|1", 3010, "3010=2"},
};
// Row names become test names, so they must be unique and use just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Run, RunRebootQuestion, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// The utility's 2 mapped to 1 is a plain success: nobody is asked, nothing
// restarts, even with "/reboot".
TEST_F(RunNoPrompt, UtilityTwoMappedToOneAsksNothing) {
  runtest::Package package = Build(ReturnMap("2=1"));
  uidriver::Process stub;
  Start(stub, package, L"/noprompt /reboot", 2);
  DWORD code = 0xFFFF;
  bool ended = false;
  // Up to 600 waits of 200 ms, 120 seconds in all. The box is looked for during the run because an
  // open question would hold up the stub, and a single long wait would show just a timeout.
  for (int slice = 0; slice < 600 && !ended; ++slice) {
    ended = stub.Wait(200, code);
    if (HWND box = uidriver::WaitForWindow(kRebootCaption, 0, stub.Id(), L"#32770")) {
      ADD_FAILURE() << "reboot question asked";
      // Answering lets the stub go on to its end instead of using up the whole time.
      uidriver::Click(box, IDNO);
    }
  }
  if (!ended) {
    // Comes before FAIL, which leaves the test at once.
    stub.Kill();
    FAIL() << "stub did not end";
  }
  EXPECT_EQ(code, 1u);
  std::string report;
  EXPECT_TRUE(e2e::ReadWholeFile(report_, report)) << "the setup utility did not run";
  EXPECT_EQ(RestartRequest(), L"<none>");
}

}  // namespace
