// The registry record and the definition copy that a silent install leaves,
// read back after the real stub has ended. Each package has a software key
// of its own, so these runs may share the machine with other tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/run_util.h"

namespace {

const wchar_t kBase[] = L"Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\";

// The key ends in the package's own file name, so packages with different names never share
// records. It matches the sw_key name that DefinitionXml writes when the spec gives no swKeyName.
std::wstring ComponentKey(const runtest::Package& package) { return kBase + package.fileName + L".sys"; }

// A REG_SZ value exactly as stored: its bytes must be the text and one null.
bool ReadExact(HKEY root, const std::wstring& key, const wchar_t* name, std::wstring& text) {
  wchar_t data[1024] = {};
  // One character less than the array, so a value of up to 1023 characters fits, null included. A
  // longer one makes the call fail, and the result is false.
  DWORD type = 0, size = sizeof(data) - sizeof(wchar_t);
  // RRF_NOEXPAND leaves a REG_EXPAND_SZ value as it is, so the type check below can turn it down.
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) != ERROR_SUCCESS) {
    return false;
  }
  // An odd size is not whole characters, and a size under 2 would leave text empty, where back()
  // is undefined.
  if (type != REG_SZ || size % 2 != 0 || size < 2) return false;
  text.assign(data, size / 2);
  if (text.back() != L'\0') return false;
  text.pop_back();
  // "abc" is stored as 8 bytes: four characters here, three after the pop. A second null would
  // still be inside the text and fails the read.
  return text.find(L'\0') == std::wstring::npos;
}

bool KeyExists(const std::wstring& key) {
  HKEY h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Plants a record as an earlier install would have left it. Missing parent keys are created on the
// way. The fixed time in 2000 is a marker: a test sees from it whether the stub rewrote the
// record.
void WriteRecord(const std::wstring& key, const std::wstring& fileName, const std::wstring& path) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  auto set = [&](const wchar_t* name, const std::wstring& v) {
    // The size is in bytes and counts the null, so "x" takes 4 bytes; ReadExact insists on that
    // null.
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  };
  set(L"ComponentFileName", fileName);
  set(L"ComponentKeyExpectedPath", path);
  set(L"InstallTime", L"01/01/2000-00:00:00");
  RegCloseKey(h);
}

class RunRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    runtest::PackageSpec spec;
    spec.tag = L"reg";
    spec.expectedPath = "driver:ryxreg";
    spec.definitionByName = true;  // a copy of its own in the shared folder
    package_ = runtest::BuildPackage(dir_, spec);
    key_ = ComponentKey(package_);
  }
  // Runs after a failed assertion too. The results are ignored because a test may rightly leave no
  // key or copy.
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());
    DeleteFileW(CopyPath().c_str());
  }
  std::wstring CopyPath() const {
    wchar_t drive[MAX_PATH] = {};
    GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH);
    return std::wstring(drive) + L"\\RYXSYSTEM\\ryxxml\\" + runtest::Wide(package_.definitionEntry);
  }
  DWORD Install(int setupExit) {
    return runtest::RunPackage(dir_, package_, L"/s", {L"RYX_SETUP_EXIT=" + std::to_wstring(setupExit)})
        .exitCode;
  }
  // A failed read is reported here and the test goes on, so the comparison in the caller may fail
  // as well.
  std::wstring Value(const std::wstring& record, const wchar_t* name) {
    std::wstring text;
    EXPECT_TRUE(ReadExact(HKEY_LOCAL_MACHINE, key_ + L"\\" + record, name, text)) << runtest::Narrow(name);
    return text;
  }

  e2e::ScratchDir dir_{L"reg"};
  runtest::Package package_;
  std::wstring key_;
};

TEST_F(RunRegister, FirstInstallWritesRecordZeroAndTheDefinitionCopy) {
  ASSERT_EQ(Install(1), 1u);
  // The recorded folder has no drive; CopyPath puts SystemDrive in front of the same folder.
  EXPECT_EQ(Value(L"0", L"ComponentXmlPath"), L"\\RYXSYSTEM\\ryxxml\\");
  EXPECT_EQ(Value(L"0", L"ComponentFileName"), package_.fileName);
  EXPECT_EQ(Value(L"0", L"ComponentKeyExpectedPath"), L"driver:ryxreg");
  EXPECT_FALSE(Value(L"0", L"InstallTime").empty());
  EXPECT_FALSE(KeyExists(key_ + L"\\1"));

  std::string copy;
  EXPECT_TRUE(e2e::ReadWholeFile(CopyPath(), copy));
  EXPECT_NE(copy.find("<filename>" + package_.fileNameA + "</filename>"), std::string::npos);
}

TEST_F(RunRegister, ReinstallRewritesRecordZeroOnly) {
  ASSERT_EQ(Install(1), 1u);
  const std::wstring first = Value(L"0", L"InstallTime");
  Sleep(1100);  // the time text counts seconds
  ASSERT_EQ(Install(2), 2u);
  EXPECT_NE(Value(L"0", L"InstallTime"), first);
  EXPECT_FALSE(KeyExists(key_ + L"\\1"));
}

// Both planted records name this package. The survivor must also be refreshed, so its path "x" and
// its time from 2000 have to be gone.
TEST_F(RunRegister, DuplicateRecordOfThisPackageIsDeleted) {
  WriteRecord(key_ + L"\\0", package_.fileName, L"x");
  WriteRecord(key_ + L"\\1", package_.fileName, L"y");
  ASSERT_EQ(Install(1), 1u);
  EXPECT_FALSE(KeyExists(key_ + L"\\1"));
  EXPECT_EQ(Value(L"0", L"ComponentKeyExpectedPath"), L"driver:ryxreg");
  EXPECT_NE(Value(L"0", L"InstallTime"), L"01/01/2000-00:00:00");
}

// Record 0 sits under this package's key but names another file, so it must keep its old time and
// the new record takes number 1.
TEST_F(RunRegister, RecordOfAnotherPackageStaysAndANewOneIsAdded) {
  WriteRecord(key_ + L"\\0", L"other.exe", L"driver:other");
  ASSERT_EQ(Install(1), 1u);
  EXPECT_EQ(Value(L"0", L"ComponentFileName"), L"other.exe");
  EXPECT_EQ(Value(L"0", L"InstallTime"), L"01/01/2000-00:00:00");
  EXPECT_EQ(Value(L"1", L"ComponentFileName"), package_.fileName);
}

// The stub passes these codes on unchanged, yet not even the component key may appear. One package
// serves all three runs, so a key left by one would also fail the next.
TEST_F(RunRegister, ValuesOtherThanOneAndTwoRecordNothing) {
  for (int code : {0, 3, 3010}) {
    EXPECT_EQ(Install(code), static_cast<DWORD>(code));
    EXPECT_FALSE(KeyExists(key_)) << code;
  }
}

}  // namespace
