// The package file a run reads is the file the stub was started from. The
// stub is started suspended, its file is renamed away (and back, or another
// package put at its name), then it runs: another file at the name is
// refused like a file without an archive, the same file under the same name
// runs. While a run holds its file, no other process can rename, replace,
// delete or write it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "e2e/run_util.h"

namespace {

using runtest::BuildPackage;
using runtest::Hex;
using runtest::Package;
using runtest::PackageRecipe;
using runtest::ReportValue;

constexpr wchar_t kBaseKey[] = L"Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\";

std::wstring ComponentKey(const Package& package) {
  return std::wstring(kBaseKey) + package.fileName + L".sys";
}

bool KeyExists(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  RegCloseKey(opened);
  return true;
}

// A package whose setup utility and "which.txt" say which one it is.
Package Build(const e2e::ScratchDir& dir, const wchar_t* tag, const std::string& which,
              bool touchingSetup = false) {
  PackageRecipe spec;
  spec.tag = tag;
  ryxpack::PackEntry marker;
  marker.name = "which.txt";
  marker.data = runtest::BytesOf(which);
  spec.extra.push_back(marker);
  if (touchingSetup) {
    spec.withSetup = false;
    ryxpack::PackEntry setup;
    setup.name = "setup.exe";
    setup.source = support::SiblingProgram(L"ryx_pkgtouch.exe");
    spec.extra.push_back(setup);
  }
  return BuildPackage(dir, spec);
}

// This process's environment with the extra "NAME=value" entries after it.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& extra) {
  std::vector<wchar_t> block;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* p = own; *p; p += wcslen(p) + 1)
      block.insert(block.end(), p, p + wcslen(p) + 1);
    FreeEnvironmentStringsW(own);
  }
  for (const std::wstring& entry : extra) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

enum class Swap {
  None,         // started as it is
  AwayAndBack,  // renamed away and back: the same file under the same name
  Another,      // renamed away, another package copied to its name
  Away,         // renamed away, nothing at its name
};

struct StartCase {
  const char* what;
  Swap swap;
  bool extract;  // "/extract:" instead of "/s"
  DWORD exitCode;
  bool genuineRan;  // the genuine package was installed or extracted
  bool logged;      // the logs name the file at the name as not the program's
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

class StartedFile : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartedFile, OnlyTheFileTheStubStartedFromIsRead) {
  const StartCase& c = GetParam();
  e2e::ScratchDir dir(L"pkgfile");
  const Package genuine = Build(dir, L"genuine", "genuine");
  const Package other = Build(dir, L"other", "other");
  const std::wstring report = dir.File(L"report.txt");
  const std::wstring out = dir.File(L"out");
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));

  std::wstring line =
      L"\"" + genuine.path + L"\" " + (c.extract ? L"/extract:" + out : L"/s /verbose_log");
  DeleteFileW(runtest::VerboseLogPath(genuine).c_str());
  std::vector<wchar_t> env = EnvironmentWith(
      {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_CONFIG=which.txt", L"RYX_SETUP_EXIT=1"});
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(genuine.path.c_str(), line.data(), nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, env.data(),
                             dir.Path().c_str(), &startup, &process))
      << GetLastError();

  // The image is mapped: nothing of the stub has run yet.
  const std::wstring aside = genuine.path + L".aside";
  bool swapped = true;
  if (c.swap != Swap::None) swapped = MoveFileExW(genuine.path.c_str(), aside.c_str(), 0) != 0;
  if (c.swap == Swap::AwayAndBack)
    swapped = swapped && MoveFileExW(aside.c_str(), genuine.path.c_str(), 0);
  if (c.swap == Swap::Another)
    swapped = swapped && CopyFileW(other.path.c_str(), genuine.path.c_str(), TRUE);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  DWORD exitCode = 0xFFFF;
  const bool ended = WaitForSingleObject(process.hProcess, 180000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 0xDEAD);
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(swapped) << GetLastError();
  ASSERT_TRUE(ended) << "the stub did not end";

  EXPECT_EQ(exitCode, c.exitCode);
  std::string ran;
  e2e::ReadWholeFile(report, ran);
  const std::string extracted = support::ReadText(out + L"\\which.txt");
  if (c.extract) {
    EXPECT_EQ(extracted, c.genuineRan ? "genuine" : "<missing>");
    EXPECT_EQ(ran, "");
  } else {
    EXPECT_EQ(ReportValue(ran, "config"), c.genuineRan ? Hex("genuine") : "") << ran;
    EXPECT_EQ(KeyExists(ComponentKey(genuine)), c.genuineRan);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ComponentKey(genuine).c_str());
    EXPECT_EQ(extracted, "<missing>");
  }
  const std::string log = runtest::ReadVerboseLog(genuine);
  const std::string refusal = "**ERROR** - \r\n\r\nThe package file [" +
                              runtest::Narrow(genuine.path) +
                              "] is not the file this program was started from.\r\n\r\n";
  EXPECT_EQ(log.find(refusal) != std::string::npos, c.logged) << log;
  if (c.logged) {
    EXPECT_NE(log.find("Return Code (0)"), std::string::npos) << log;
  }
  DeleteFileW(runtest::VerboseLogPath(genuine).c_str());
  // Nothing of the package put at the name ever ran or was recorded.
  EXPECT_FALSE(KeyExists(ComponentKey(other)));
}

const StartCase kStartCases[] = {
    {"install, untouched", Swap::None, false, 1, true, false},
    {"install, renamed away and back", Swap::AwayAndBack, false, 1, true, false},
    {"install, another package at its name", Swap::Another, false, 0, false, true},
    {"install, renamed away", Swap::Away, false, 0, false, false},
    {"extract, untouched", Swap::None, true, 1, true, false},
    {"extract, another package at its name", Swap::Another, true, 0, false, false},
};
INSTANTIATE_TEST_SUITE_P(Package, StartedFile, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The setup utility, started by the stub while the run holds its package,
// tries it all; the package stays the stub's file, byte for byte, and is the
// one installed.
TEST(HeldFile, NoOtherProcessCanRenameReplaceDeleteOrWriteIt) {
  e2e::ScratchDir dir(L"pkgheld");
  const Package genuine = Build(dir, L"held", "genuine", true);
  const Package other = Build(dir, L"heldother", "other");
  std::string before;
  ASSERT_TRUE(e2e::ReadWholeFile(genuine.path, before));

  const auto outcome =
      runtest::RunPackage(dir, genuine, L"/s",
                          {L"RYX_TOUCH_PACKAGE=" + genuine.path, L"RYX_TOUCH_OTHER=" + other.path});
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_NE(outcome.report.find("end"), std::string::npos) << "the setup utility did not report";
  for (const char* attempt : {"rename", "replace", "delete", "write"}) {
    const std::string answer = ReportValue(outcome.report, attempt);
    EXPECT_FALSE(answer.empty() || answer == "done") << attempt << ": " << answer;
  }
  std::string after;
  ASSERT_TRUE(e2e::ReadWholeFile(genuine.path, after));
  EXPECT_TRUE(after == before) << "the package file changed";
  EXPECT_TRUE(runtest::Exists(other.path));
  EXPECT_TRUE(KeyExists(ComponentKey(genuine)));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, ComponentKey(genuine).c_str());
}

}  // namespace
