// Install from the main window of the real stub: the progress window and
// the setup utility, one run however often Install comes meanwhile, and the
// window's end when the run fails before the utility.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/main_window_fixture.h"
#include "e2e/run_util.h"

namespace mainwindow {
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
  ASSERT_TRUE(
      stub.Start(package.path, L"", L"", {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"}));
  HWND w = WaitForMainWindow(stub);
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

// SMBIOS table: one type-224 structure with TPM state 1, then the end.
const wchar_t kTpmTable[] = L"RYX_FAKE_SMBIOS=E00500000100007F0400000000";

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
    if (c.tpmCaution) spec.expectedPath = "firmware:system:ryxtest";
    runtest::Package package = runtest::BuildPackage(dir, spec);
    DeleteFileW(runtest::VerboseLogPath(package).c_str());
    std::wstring report = dir.File(L"report.txt");
    std::vector<std::wstring> env = {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"};
    if (c.tpmCaution) env.push_back(kTpmTable);
    uidriver::Process stub;
    ASSERT_TRUE(stub.Start(package.path, L"/verbose_log", L"", env));
    HWND w = WaitForMainWindow(stub);
    ASSERT_NE(w, nullptr);
    uidriver::Click(w, kInstall);
    if (c.tpmCaution) {
      HWND box = WaitForOtherDialog(stub.Id(), w, 20000);
      if (!box) stub.Kill();
      ASSERT_NE(box, nullptr) << "no TPM caution";
      uidriver::Click(w, kInstall);
      Sleep(1000);  // the box's loop hands the command to the window
      EXPECT_EQ(WaitForOtherDialog(stub.Id(), w, 0), box) << "a second run began";
      uidriver::Click(box, IDOK);
    } else {
      ASSERT_NE(uidriver::WaitForWindow(L"Extraction Progress", 20000, stub.Id()), nullptr);
      uidriver::Click(w, kInstall);
    }
    DWORD code = 0xFFFF;
    if (!stub.Wait(60000, code)) stub.Kill();
    EXPECT_EQ(code, 1u);
    std::string recorded;
    ASSERT_TRUE(e2e::ReadWholeFile(report, recorded)) << "the setup utility did not run";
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
  spec.params = std::string(33000, 'p');
  runtest::Package package = runtest::BuildPackage(dir, spec);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  std::wstring report = dir.File(L"report.txt");
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(package.path, L"/verbose_log", L"",
                         {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"}));
  HWND w = WaitForMainWindow(stub);
  ASSERT_NE(w, nullptr);
  uidriver::Click(w, kInstall);
  DWORD code = 0xFFFF;
  const bool ended = stub.Wait(60000, code);
  if (!ended) stub.Kill();
  ASSERT_TRUE(ended) << "the window stayed (hidden)";
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(runtest::Exists(report)) << "the setup utility ran";
  EXPECT_NE(runtest::ReadVerboseLog(package).find("Building installation command line... Failed!"),
            std::string::npos);
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

}  // namespace
}  // namespace mainwindow
