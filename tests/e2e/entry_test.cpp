// The entry sequence of the real stub under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"
#include "uidriver/uidriver.h"

namespace {

const wchar_t kCaption[] = L"Brelmont Package Setup";
const wchar_t kNotAPackage[] = L"A package definition file was not found.  The file is not a valid Package.";

// Starts the stub with `args`, expects message 1000, closes it, returns the exit code.
DWORD RunExpectingNotAPackage(const std::wstring& exe, const std::wstring& args) {
  uidriver::Process stub;
  EXPECT_TRUE(stub.Start(exe, args));
  HWND box = uidriver::WaitForWindow(kCaption, 30000, stub.Id(), L"#32770");
  if (!box) {
    stub.Kill();
    ADD_FAILURE() << "no message box for " << std::string(args.begin(), args.end());
    return 0xFFFF;
  }
  EXPECT_EQ(uidriver::MessageBoxText(box), kNotAPackage);
  EXPECT_TRUE(uidriver::Click(box, IDOK));
  DWORD code = 0xFFFF;
  EXPECT_TRUE(stub.Wait(30000, code));
  return code;
}

// A program file with no archive behind its image shows message 1000 in every
// mode, silent included, and exits with 0, never inverted.
TEST(Entry, ProgramWithoutArchiveShowsMessage1000AndExitsWithZero) {
  e2e::ScratchDir dir(L"noarchive");
  std::wstring copy = dir.File(L"setup.exe");
  ASSERT_TRUE(CopyFileW(e2e::Program(L"ryxstub.exe").c_str(), copy.c_str(), FALSE));
  for (const wchar_t* args : {L"/s", L"/s /dosretcode", L"", L"/noprompt /dosretcode"}) {
    EXPECT_EQ(RunExpectingNotAPackage(copy, args), 0u) << std::wstring(args).size();
  }
}

}  // namespace
