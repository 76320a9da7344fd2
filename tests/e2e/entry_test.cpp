// The entry sequence of the real stub under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"
#include "uidriver/uidriver.h"

namespace {

const wchar_t kCaption[] = L"Brelmont Package Setup";
const wchar_t kNotAPackage[] =
    L"A package definition file was not found.  The file is not a valid Package.";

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

// Starts the stub with `args` and expects it to end by itself, no window
// waiting for anyone; returns the exit code.
DWORD RunExpectingNoWindow(const std::wstring& exe, const std::wstring& args) {
  uidriver::Process stub;
  EXPECT_TRUE(stub.Start(exe, args));
  DWORD code = 0xFFFF;
  if (!stub.Wait(30000, code)) {
    stub.Kill();
    ADD_FAILURE() << "the stub waited for someone with " << std::string(args.begin(), args.end());
  }
  return code;
}

// A program file with no archive behind its image (a truncated download):
// the runs with windows show message 1000, the silent and extract-only runs
// show nothing. It is a failure: 0, or 1 when inverted, except that an
// extract-only run keeps its own 0.
TEST(Entry, ProgramWithoutArchiveFailsAndIsSilentWithoutWindows) {
  e2e::ScratchDir dir(L"noarchive");
  std::wstring copy = dir.File(L"setup.exe");
  ASSERT_TRUE(CopyFileW(support::SiblingProgram(L"ryxstub.exe").c_str(), copy.c_str(), FALSE));
  e2e::ScratchDir out(L"noarchive-out");
  const std::wstring extract = L"\"/extract:" + out.Path() + L"\"";
  const struct {
    std::wstring args;
    bool box;
    DWORD expected;
  } cases[] = {
      {L"/s", false, 0},
      {L"/silent /dosretcode", false, 1},
      {L"/s /noprompt", false, 0},
      {L"", true, 0},
      {L"/noprompt /dosretcode", true, 1},
      {L"/dosretcode", true, 1},
      {extract, false, 0},
      {extract + L" /dosretcode", false, 0},
      {L"/s /dosretcode " + extract, false, 0},
      {L"/s /msiretcode", false, 1603},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args.begin(), c.args.end()));
    EXPECT_EQ(c.box ? RunExpectingNotAPackage(copy, c.args) : RunExpectingNoWindow(copy, c.args),
              c.expected);
  }
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((out.Path() + L"\\*.*").c_str(), &found);
  int names = 0;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) ++names;
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  EXPECT_EQ(names, 0) << "something was extracted";
}

// A deployment agent gets the inverted failure for the damaged package too.
TEST(Entry, ProgramWithoutArchiveStartedByTheAgentExitsWithOne) {
  e2e::ScratchDir dir(L"noarchive-agent");
  std::wstring copy = dir.File(L"setup.exe");
  ASSERT_TRUE(CopyFileW(support::SiblingProgram(L"ryxstub.exe").c_str(), copy.c_str(), FALSE));
  std::wstring agent = dir.File(L"lumagent.exe");
  ASSERT_TRUE(CopyFileW(support::SiblingProgram(L"uidriver.exe").c_str(), agent.c_str(), FALSE));
  uidriver::Process parent;
  ASSERT_TRUE(parent.Start(agent, L"run 30000 \"" + copy + L"\" /s"));
  DWORD code = 0xFFFF;
  if (!parent.Wait(40000, code)) parent.Kill();
  EXPECT_EQ(code, 1u);
}

}  // namespace

namespace {

// A package whose archive holds no component definition.
std::wstring BuildPackageWithoutDefinition(const e2e::ScratchDir& dir) {
  std::wstring path = dir.File(L"nodef.exe");
  ryxpack::PackOptions options;
  options.stubPath = support::SiblingProgram(L"ryxstub.exe");
  std::vector<ryxpack::PackEntry> entries(2);
  entries[0].name = "readme.txt";
  entries[0].data = {'h', 'i'};
  entries[1].name = "other.xml";
  const std::string xml = "<other version=\"2.0.1.0\"/>";
  entries[1].data.assign(xml.begin(), xml.end());
  std::string error;
  EXPECT_TRUE(ryxpack::BuildPackageFile(entries, options, path.c_str(), nullptr, &error)) << error;
  return path;
}

TEST(Entry, NoDefinitionSilentlyExitsWithZeroOrOneWhenInverted) {
  e2e::ScratchDir dir(L"nodef");
  std::wstring package = BuildPackageWithoutDefinition(dir);
  const struct {
    const wchar_t* args;
    DWORD expected;
  } cases[] = {{L"/s", 0}, {L"/s /dosretcode", 1}};
  for (const auto& c : cases) {
    uidriver::Process stub;
    ASSERT_TRUE(stub.Start(package, c.args));
    DWORD code = 0xFFFF;
    if (!stub.Wait(30000, code)) stub.Kill();
    EXPECT_EQ(code, c.expected) << std::string(c.args, c.args + wcslen(c.args));
  }
}

TEST(Entry, NoDefinitionShowsMessage1000UnlessSilent) {
  e2e::ScratchDir dir(L"nodefmsg");
  std::wstring package = BuildPackageWithoutDefinition(dir);
  EXPECT_EQ(RunExpectingNotAPackage(package, L"/noprompt"), 0u);
  EXPECT_EQ(RunExpectingNotAPackage(package, L"/dosretcode"), 1u);
}

}  // namespace

namespace {

// A deployment agent named lumagent.exe (in any mix of capitals) gets the
// inverted codes without "/dosretcode"; only the immediate parent counts.
TEST(Entry, AgentParentInvertsTheExitCode) {
  e2e::ScratchDir dir(L"agent");
  std::wstring package = BuildPackageWithoutDefinition(dir);
  std::wstring agent = dir.File(L"LumAgent.EXE");
  std::wstring other = dir.File(L"deployer.exe");
  ASSERT_TRUE(CopyFileW(support::SiblingProgram(L"uidriver.exe").c_str(), agent.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(support::SiblingProgram(L"uidriver.exe").c_str(), other.c_str(), FALSE));
  const struct {
    const std::wstring* parent;
    DWORD expected;
  } cases[] = {{&agent, 1}, {&other, 0}};
  for (const auto& c : cases) {
    uidriver::Process parent;
    ASSERT_TRUE(parent.Start(*c.parent, L"run 30000 \"" + package + L"\" /s"));
    DWORD code = 0xFFFF;
    if (!parent.Wait(40000, code)) parent.Kill();
    EXPECT_EQ(code, c.expected) << std::string(c.parent->begin(), c.parent->end());
  }
}

}  // namespace
