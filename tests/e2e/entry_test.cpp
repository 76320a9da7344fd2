// The entry sequence of the real stub under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"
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

namespace {

// A package whose archive holds no component definition.
std::wstring BuildPackageWithoutDefinition(const e2e::ScratchDir& dir) {
  std::wstring path = dir.File(L"nodef.exe");
  ryxpack::PackOptions options;
  options.stubPath = e2e::Program(L"ryxstub.exe");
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
  ASSERT_TRUE(CopyFileW(e2e::Program(L"uidriver.exe").c_str(), agent.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(e2e::Program(L"uidriver.exe").c_str(), other.c_str(), FALSE));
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
