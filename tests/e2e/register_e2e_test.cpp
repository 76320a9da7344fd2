// The installed-component record and the definition copy left by a silent
// install of the real stub.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "e2e/register_run.h"
#include "stub/register_fixture.h"
#include "support/held_file.h"
#include "uidriver/uidriver.h"

namespace {

using regrun::InstalledPackage;

std::set<std::wstring> Subkeys(const std::wstring& path) {
  return regtest::Subkeys(HKEY_LOCAL_MACHINE, path);
}

std::wstring Value(const std::wstring& path, const wchar_t* name) {
  HKEY key;
  std::wstring text = L"<unreadable>";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return L"<no key>";
  if (!regtest::ReadExactString(key, name, &text)) text = L"<unreadable>";
  RegCloseKey(key);
  return text;
}

void PutRecord(const std::wstring& path, const wchar_t* fileName, const wchar_t* installTime) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const auto& [name, text] :
       {std::pair{L"ComponentFileName", fileName}, std::pair{L"InstallTime", installTime},
        std::pair{L"ComponentKeyExpectedPath", L"elsewhere"}})
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The system locale's short date of today, as the record writes it.
std::wstring Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t date[256] = {};
  if (GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 256) == 0)
    return L"<no date>";
  return date;
}

TEST(RegisterE2E, SilentInstallRecordsAndCopiesTheDefinition) {
  InstalledPackage package(L"first");
  ASSERT_TRUE(package.Build());
  DWORD code = 0xFFFF;
  const std::wstring dateBefore = Today();
  ASSERT_TRUE(package.Install(L"/s /verbose_log", 1, &code));
  EXPECT_EQ(code, 1u);

  const std::wstring record = package.ComponentKey() + L"\\0";
  EXPECT_EQ(Subkeys(package.ComponentKey()), std::set<std::wstring>{L"0"});
  EXPECT_EQ(Value(record, L"ComponentXmlPath"), L"\\RYXSYSTEM\\ryxxml\\");
  EXPECT_EQ(Value(record, L"ComponentFileName"), Wide(package.FileName()));
  EXPECT_EQ(Value(record, L"ComponentKeyExpectedPath"), Wide(InstalledPackage::kExpectedPath));
  // Date, "-", 24-hour time: the date of the install leads (the one before
  // or after a midnight passed during the run).
  const std::wstring installTime = Value(record, L"InstallTime");
  EXPECT_TRUE(installTime.rfind(dateBefore + L"-", 0) == 0 ||
              installTime.rfind(Today() + L"-", 0) == 0)
      << regtest::Narrow(installTime);
  EXPECT_EQ(regtest::ReadText(package.DefinitionCopy()), package.Definition());

  const std::string log = package.VerboseLog();
  const std::string at = R"(\[[^\]]+\]::stub\[\d+\] )";
  EXPECT_TRUE(std::regex_search(
      log,
      std::regex(
          at + R"(Updating component data\.\.\.\r\n)" + at +
          R"(    - Copying component definition XML to C:\\RYXSYSTEM\\ryxxml\\\.\.\.Done\.\r\n)" +
          at +
          R"(    - Creating registry key HKLM\\Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\)" +
          "reg[a-z]+\\d+\\.sys" + R"(\.\.\.Done\.\r\n)" + at + "Restoring current directory")))
      << log;
}

TEST(RegisterE2E, ReinstallRewritesTheSameRecord) {
  InstalledPackage package(L"again");
  ASSERT_TRUE(package.Build());
  DWORD code = 0xFFFF;
  ASSERT_TRUE(package.Install(L"/s", 1, &code));
  const std::wstring record = package.ComponentKey() + L"\\0";
  ASSERT_NE(Value(record, L"InstallTime"), L"<unreadable>");
  // The install time has one-second resolution, so two runs may well write
  // the same text: mark the record instead, and see the second run rewrite it.
  PutRecord(record, Wide(package.FileName()).c_str(), L"stale");
  ASSERT_TRUE(package.Install(L"/s", 2, &code));
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(Subkeys(package.ComponentKey()), std::set<std::wstring>{L"0"});
  const std::wstring second = Value(record, L"InstallTime");
  EXPECT_NE(second, L"stale");
  EXPECT_NE(second, L"<unreadable>");
  EXPECT_EQ(Value(record, L"ComponentKeyExpectedPath"), Wide(InstalledPackage::kExpectedPath));
}

// An older definition copy as an earlier install left it; on a fresh machine
// no install has made the copy folder yet.
bool PutOlderCopy(const InstalledPackage& package, const char* text) {
  const std::wstring copy = package.DefinitionCopy();
  for (size_t at = copy.find(L'\\', 3); at != std::wstring::npos; at = copy.find(L'\\', at + 1)) {
    CreateDirectoryW(copy.substr(0, at).c_str(), nullptr);
  }
  return e2e::WriteWholeFile(copy, text);
}

// The setup utility rewrites or deletes the definition in the working
// folder: the copy is still the package's own definition.
TEST(RegisterE2E, TheCopyIsThePackagesDefinitionWhateverTheUtilityDidToIt) {
  for (const wchar_t* act : {L"RYX_SETUP_REWRITE=", L"RYX_SETUP_DELETE="}) {
    InstalledPackage package(L"clobber");
    ASSERT_TRUE(package.Build());
    // An older copy that the run must replace.
    ASSERT_TRUE(PutOlderCopy(package, "older copy"));
    DWORD code = 0xFFFF;
    ASSERT_TRUE(
        package.Install(L"/s /verbose_log", 1, &code, nullptr, {act + Wide(package.EntryName())}));
    EXPECT_EQ(code, 1u) << regtest::Narrow(act);
    EXPECT_EQ(regtest::ReadText(package.DefinitionCopy()), package.Definition())
        << regtest::Narrow(act);
    EXPECT_EQ(Value(package.ComponentKey() + L"\\0", L"ComponentFileName"),
              Wide(package.FileName()));
    EXPECT_NE(package.VerboseLog().find("Copying component definition XML to "
                                        "C:\\RYXSYSTEM\\ryxxml\\...Done.\r\n"),
              std::string::npos)
        << package.VerboseLog();
  }
}

// An older copy held open by a reader (sharing reading and writing) cannot
// be replaced: the copy fails and says so, no record is made, the older
// copy stays, and the caller is not told the install succeeded.
TEST(RegisterE2E, ACopyThatFailsMakesNoRecordAndTheRunFails) {
  InstalledPackage package(L"heldcopy");
  ASSERT_TRUE(package.Build());
  ASSERT_TRUE(PutOlderCopy(package, "older copy"));
  DWORD code = 0xFFFF;
  {
    support::HeldFile reader(package.DefinitionCopy(), L"open");
    ASSERT_TRUE(reader.Held());
    ASSERT_TRUE(package.Install(L"/s /verbose_log", 1, &code));
  }
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(regtest::ReadText(package.DefinitionCopy()), "older copy");
  EXPECT_EQ(Subkeys(package.ComponentKey()), std::set<std::wstring>{});
  const std::string log = package.VerboseLog();
  EXPECT_NE(log.find("Copying component definition XML to C:\\RYXSYSTEM\\ryxxml\\...Failed!\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Creating registry key"), std::string::npos) << log;
  EXPECT_NE(log.find("Return Code (0)"), std::string::npos) << log;
  // No file of the failed copy is left beside the older one.
  std::set<std::wstring> strays;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(L"C:\\RYXSYSTEM\\ryxxml\\*.ryxnew", &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (std::wstring(found.cFileName).find(Wide(package.EntryName())) == 0)
        strays.insert(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  EXPECT_TRUE(strays.empty());
}

// Records present before the install, and the subkeys it leaves.
struct BeforeCase {
  const char* what;
  bool ourZero, ourOne, otherZero;
  std::set<std::wstring> after;
  const wchar_t* ours;  // the record with this run's values
};

class RecordsBeforeTest : public ::testing::TestWithParam<BeforeCase> {};

TEST_P(RecordsBeforeTest, LeavesOneRecordOfThisPackage) {
  const BeforeCase& c = GetParam();
  InstalledPackage package(L"before");
  ASSERT_TRUE(package.Build());
  const std::wstring key = package.ComponentKey();
  const std::wstring ours = Wide(package.FileName());
  if (c.ourZero) PutRecord(key + L"\\0", ours.c_str(), L"old");
  if (c.otherZero) PutRecord(key + L"\\0", L"other.exe", L"old");
  if (c.ourOne) PutRecord(key + L"\\1", ours.c_str(), L"old");
  DWORD code = 0xFFFF;
  ASSERT_TRUE(package.Install(L"/s", 1, &code));
  EXPECT_EQ(Subkeys(key), c.after);
  for (const std::wstring& name : c.after) {
    const std::wstring time = Value(key + L"\\" + name, L"InstallTime");
    if (name == c.ours) {
      EXPECT_NE(time, L"old");
      EXPECT_EQ(Value(key + L"\\" + name, L"ComponentFileName"), ours);
    } else {
      EXPECT_EQ(time, L"old");
      EXPECT_EQ(Value(key + L"\\" + name, L"ComponentFileName"), L"other.exe");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RegisterE2E, RecordsBeforeTest,
    ::testing::Values(BeforeCase{"both_ours", true, true, false, {L"0"}, L"0"},
                      BeforeCase{"another_package", false, false, true, {L"0", L"1"}, L"1"}),
    [](const ::testing::TestParamInfo<BeforeCase>& info) { return std::string(info.param.what); });

class NoRecordTest : public ::testing::TestWithParam<int> {};

TEST_P(NoRecordTest, WritesNothing) {
  InstalledPackage package(L"none");
  ASSERT_TRUE(package.Build());
  DWORD code = 0xFFFF;
  ASSERT_TRUE(package.Install(L"/s /verbose_log", GetParam(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(GetParam()));
  HKEY key;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, package.ComponentKey().c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_FALSE(regtest::FileExists(package.DefinitionCopy()));
  const std::string log = package.VerboseLog();
  EXPECT_NE(log.find("Updating component data...\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Copying component definition"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(RegisterE2E, NoRecordTest, ::testing::Values(0, 3, 3010));

}  // namespace

namespace {

// A package with a second definition entry that the archive's scan meets
// first. The copy in ryxxml is the definition the record was made from: the
// one the stub loaded.
class TwoDefinitions : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string pid = std::to_string(GetCurrentProcessId());
    decoyEntry_ = "aadecoy" + pid + ".xml";
    decoyKey_ = "regdecoy" + pid + ".sys";
    decoy_ =
        regtest::DefinitionXml(("decoy" + pid + ".exe").c_str(), decoyKey_.c_str(), "c:\\decoy");
    ASSERT_TRUE(package_.Build("", {}, {regtest::Entry(decoyEntry_.c_str(), decoy_)}));
  }
  void TearDown() override {
    DeleteFileW((L"C:\\RYXSYSTEM\\ryxxml\\" + Wide(decoyEntry_)).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (regrun::kBaseKey + Wide(decoyKey_)).c_str());
  }
  std::wstring DecoyCopy() const { return L"C:\\RYXSYSTEM\\ryxxml\\" + Wide(decoyEntry_); }

  InstalledPackage package_{L"twodef"};
  std::string decoyEntry_, decoyKey_, decoy_;
};

TEST_F(TwoDefinitions, LoadedByNameTheNamedEntryIsCopied) {
  DWORD code = 0xFFFF;
  ASSERT_TRUE(package_.Install(L"/s", 1, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(Value(package_.ComponentKey() + L"\\0", L"ComponentFileName"),
            Wide(package_.FileName()));
  EXPECT_EQ(regtest::ReadText(package_.DefinitionCopy()), package_.Definition());
  EXPECT_FALSE(regtest::FileExists(DecoyCopy()));
}

// Under another file name nothing is loaded by name: the scan's entry is
// loaded, recorded and copied.
TEST_F(TwoDefinitions, LoadedByTheScanTheScannedEntryIsCopied) {
  const std::wstring renamed = package_.Scratch().File(L"renamed copy.exe");
  ASSERT_TRUE(CopyFileW(package_.Path().c_str(), renamed.c_str(), FALSE));
  const std::wstring report = package_.Scratch().File(L"renamed-report.txt");
  uidriver::Process stub;
  ASSERT_TRUE(
      stub.Start(renamed, L"/s", L"", {L"RYX_SETUP_REPORT=" + report, L"RYX_SETUP_EXIT=1"}));
  DWORD code = 0xFFFF;
  if (!stub.Wait(60000, code)) stub.Kill();
  EXPECT_EQ(code, 1u);
  const std::wstring decoyKey = regrun::kBaseKey + Wide(decoyKey_);
  EXPECT_EQ(Value(decoyKey + L"\\0", L"ComponentKeyExpectedPath"), L"c:\\decoy");
  EXPECT_EQ(regtest::ReadText(DecoyCopy()), decoy_);
  EXPECT_FALSE(regtest::FileExists(package_.DefinitionCopy()));
  DeleteFileW(L"C:\\ryxsystem\\log\\renamed copy.exe.log");
}

}  // namespace
