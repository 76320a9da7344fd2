// Component registration against a private registry key and folder.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "definition/ryxpkg.h"
#include "e2e/e2e_util.h"
#include "log/cmplog.h"
#include "stub/register_fixture.h"
#include "ryxzip/entry_time.h"
#include "stub/register.h"
#include "stub/register_choice.h"
#include "win/win.h"

namespace {

using regtest::DefinitionXml;
using regtest::Entry;

// The identity of the test package. kOurs and kOurPath further down hold the same file name and
// path as wide texts, and ComponentPath() repeats the key name, so a change here has to be made
// there too.
const char kFileName[] = "pkg.exe";
const char kSwKey[] = "drv_test.sys";
const char kExpected[] = "firmware:system\\drv_test";

// Values of one record, read back through the plain value query so that a
// stray character after the text would show.
struct Record {
  std::wstring xmlPath, installTime, fileName, expectedPath;
};

// A test loads a package with LoadPackage(), runs Register(), then compares what is found below
// base_, in copyFolder_ and in the two logs. WriteRecord() and PutOlderCopy() set up what an
// earlier installation would have left.
class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A key of its own per test process: ctest runs the cases in parallel,
    // and a shared parent deleted by one could vanish under another.
    base_ = L"Software\\RyxRegisterTest-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    // Process ids are used again, so an earlier process that ended early may have left a key of
    // the same name.
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    work_ = scratch_.File(L"work");
    // Just a path at this point: the folder is not made here, so a first installation has to
    // create it. The closing backslash lets the tests append a file name directly.
    copyFolder_ = scratch_.File(L"sys\\RYXSYSTEM\\ryxxml\\");
    CreateDirectoryW(work_.c_str(), nullptr);
    log_ = std::make_unique<CCmpLog>(L"reg.log", (scratch_.Path() + L"\\log\\").c_str(),
                                     (scratch_.Path() + L"\\log\\").c_str());
    // The folder has to be there before Open() below puts the log files in it.
    CreateDirectoryW(scratch_.File(L"log").c_str(), nullptr);
    log_->SetVerbose(1);
    ASSERT_EQ(log_->Open(), LOG_OK);
  }
  void TearDown() override {
    log_->Close();
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
  }

  // Loads a package made of this definition; the definition file is also
  // put into the working folder, as the extraction would.
  void LoadPackage(const std::string& definition) {
    const std::wstring path = scratch_.File(L"pkg.exe");
    // The entry gets a fixed time stamp, so that CopyOfTheEntry can tell the entry's time from the
    // time of the test run.
    ryxpack::PackEntry entry = Entry("pkg.xml", definition);
    entry.dosDate = kEntryDate;
    entry.dosTime = kEntryTime;
    ASSERT_TRUE(regtest::BuildPackage(path, {entry}));
    // A failed ASSERT_ ends this helper and not the test that called it; the failure is still
    // counted.
    ASSERT_TRUE(package_.LoadByName(path.c_str(), L"en"));
    packagePath_ = path;
    ASSERT_TRUE(e2e::WriteWholeFile(work_ + L"\\pkg.xml", definition));
    definition_ = definition;
  }

  // Runs the registration with the installation's result value; the tests expect 1 and 2 to record
  // and the other values they try to do nothing. An empty entry name stands for a run without a
  // definition, and an empty copyFolder means copyFolder_.
  bool Register(int32_t value, const wchar_t* entry = L"pkg.xml",
                const std::wstring& copyFolder = L"") {
    const std::wstring folder = copyFolder.empty() ? copyFolder_ : copyFolder;
    // The root is the current user's, where the tests may write freely. The last text is the one
    // expected in the record as ComponentXmlPath; the folder actually written to is given
    // separately.
    RegistrationTarget target{HKEY_CURRENT_USER, base_.c_str(), folder.c_str(),
                              L"\\RYXSYSTEM\\ryxxml\\"};
    // The definition as the run keeps it: read from the package.
    DefinitionCopy definition;
    // Without an entry name the definition stays as constructed and the package is not opened for
    // it.
    if (entry[0]) {
      ryxzip::ZIP_File archive;
      if (archive.Open(packagePath_.c_str(), true) != ryxzip::ZIP_OK ||
          !ReadDefinitionCopy(archive, entry, &definition)) {
        ADD_FAILURE() << "the definition entry could not be read";
        return false;
      }
    }
    // The registration runs with the working folder as the current one, and the former folder is
    // back once the result is returned.
    regtest::CurrentFolder inWork(work_);
    return RegisterComponentAt(target, package_, log_.get(), definition, value);
  }

  // The copy folder made as the registration makes it, holding an older copy.
  void PutOlderCopy(const std::string& text) {
    // CreateDirectoryW makes one level per call, so the parents come first.
    CreateDirectoryW(scratch_.File(L"sys").c_str(), nullptr);
    CreateDirectoryW(scratch_.File(L"sys\\RYXSYSTEM").c_str(), nullptr);
    CreateDirectoryW(copyFolder_.c_str(), nullptr);
    ASSERT_TRUE(e2e::WriteWholeFile(copyFolder_ + L"pkg.xml", text));
  }

  // A DOS date holds the years since 1980 from bit 9 up, the month from bit 5 and the day below.
  // 15 June 2019 is 39 * 512 + 6 * 32 + 15 = 20175.
  static constexpr uint16_t kEntryDate = ((2019 - 1980) << 9) | (6 << 5) | 15;
  // A DOS time holds the hour from bit 11, the minute from bit 5 and the seconds in steps of two.
  // 10:20:30 ends in 15; an odd second could not be kept exactly.
  static constexpr uint16_t kEntryTime = (10 << 11) | (20 << 5) | (30 / 2);

  std::wstring ComponentPath() const { return base_ + L"drv_test.sys"; }

  std::set<std::wstring> Subkeys(const std::wstring& path) const {
    return regtest::Subkeys(HKEY_CURRENT_USER, path);
  }

  // A key that cannot be opened counts as 0 too, so a result of 0 does not tell a missing key from
  // one without values.
  DWORD ValueCount(const std::wstring& path) const {
    HKEY key;
    DWORD count = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return count;
  }

  bool ReadRecord(const std::wstring& name, Record* record) const {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (ComponentPath() + L"\\" + name).c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
      return false;
    // Stops at the first value that is missing or not stored exactly; the fields after it keep
    // their former content. The key is closed either way.
    bool ok = regtest::ReadExactString(key, L"ComponentXmlPath", &record->xmlPath) &&
              regtest::ReadExactString(key, L"InstallTime", &record->installTime) &&
              regtest::ReadExactString(key, L"ComponentFileName", &record->fileName) &&
              regtest::ReadExactString(key, L"ComponentKeyExpectedPath", &record->expectedPath);
    RegCloseKey(key);
    return ok;
  }

  // The install time "old" marks a record as untouched: the choice tests take a record that still
  // says "old" as one the run did not rewrite.
  void WriteRecord(const std::wstring& name, const wchar_t* fileName, const wchar_t* expectedPath,
                   const wchar_t* installTime = L"old") {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (ComponentPath() + L"\\" + name).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the closing null, which ReadExactString() insists on: "old" is
    // written as 4 * 2 = 8 bytes.
    auto set = [&](const wchar_t* value, const wchar_t* text) {
      RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    };
    set(L"ComponentXmlPath", L"\\elsewhere\\");
    set(L"InstallTime", installTime);
    set(L"ComponentFileName", fileName);
    set(L"ComponentKeyExpectedPath", expectedPath);
    RegCloseKey(key);
  }

  // The tests read both logs while log_ is still open. A log that does not exist reads as empty,
  // so a comparison with "" also passes when the file was not created.
  std::string VerboseLog() const { return regtest::ReadText(scratch_.File(L"log\\reg.log")); }
  std::string MainLog() const { return regtest::ReadText(scratch_.File(L"log\\ryxsetup.log")); }

  static std::string Escape(const std::string& text) {
    // In the replacement, $& is the matched character, so "a.b" becomes "a\.b". Registry and
    // folder paths need this because of their backslashes.
    return std::regex_replace(text, std::regex(R"([\\.\[\]()*+?^$|{}])"), R"(\$&)");
  }
  // One announced line of the verbose log, prefix matched by pattern.
  static std::string Announced(const std::string& text) {
    // The first bracket and the number in the second vary from run to run and are matched loosely;
    // the text after them must match literally.
    return R"(\[[^\]]+\]::stub\[\d+\] )" + Escape(text);
  }

  // Declared first and so destroyed last, after log_ and package_, whose files lie inside this
  // folder.
  e2e::ScratchDir scratch_{L"register"};
  std::wstring base_, work_, copyFolder_, packagePath_;
  std::unique_ptr<CCmpLog> log_;
  RyxPkg package_;
  std::string definition_;
};

// Uses the product's own formatting, so comparisons hold under any regional setting. A failed
// formatting gives an empty text.
std::wstring InstallTimeOf(const SYSTEMTIME& time) {
  wchar_t text[512];
  return FormatInstallTime(time, text, 512) ? text : L"";
}

TEST_F(RegisterTest, FirstInstallCreatesRecordZeroAndCopiesTheDefinition) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  ASSERT_TRUE(Register(1));
  GetLocalTime(&after);

  EXPECT_EQ(Subkeys(ComponentPath()), std::set<std::wstring>{L"0"});
  Record record;
  ASSERT_TRUE(ReadRecord(L"0", &record));
  EXPECT_EQ(record.xmlPath, L"\\RYXSYSTEM\\ryxxml\\");
  EXPECT_EQ(record.fileName, L"pkg.exe");
  EXPECT_EQ(record.expectedPath, L"firmware:system\\drv_test");
  // The registration reads the clock somewhere between the two readings. If the formatted time
  // changes once during the run, the record equals one of the two texts.
  EXPECT_TRUE(record.installTime == InstallTimeOf(before) ||
              record.installTime == InstallTimeOf(after))
      << regtest::Narrow(record.installTime);
  // ReadRecord() would not notice an additional value, so the number is checked as well.
  EXPECT_EQ(ValueCount(ComponentPath() + L"\\0"), 4u);
  EXPECT_EQ(regtest::ReadText(copyFolder_ + L"pkg.xml"), definition_);

  const std::string folder = Escape(regtest::Narrow(copyFolder_));
  // The log is expected to name HKLM even though the target's root here is HKEY_CURRENT_USER.
  const std::string key = Escape(regtest::Narrow(L"HKLM\\" + ComponentPath()));
  // regex_match has to cover the whole log: the copy line, then the registry line, and nothing
  // before, between or after them.
  EXPECT_TRUE(std::regex_match(
      VerboseLog(), std::regex(Announced("    - Copying component definition XML to ") + folder +
                               R"(\.\.\.Done\.\r\n)" + Announced("    - Creating registry key ") +
                               key + R"(\.\.\.Done\.\r\n)")))
      << VerboseLog();
  EXPECT_EQ(MainLog(), "");
}

TEST_F(RegisterTest, ValueTwoRecordsLikeOne) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  ASSERT_TRUE(Register(2));
  Record record;
  EXPECT_TRUE(ReadRecord(L"0", &record));
}

TEST_F(RegisterTest, OtherValuesWriteAndLogNothing) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  for (int32_t value : {0, 3, 3010, -1, 5}) {
    EXPECT_TRUE(Register(value)) << value;
  }
  HKEY key;
  // SetUp() deleted this key, so finding it now would mean that the registration created it, even
  // if it wrote no record.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, base_.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetFileAttributesW(copyFolder_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(VerboseLog(), "");
  EXPECT_EQ(MainLog(), "");
}

TEST_F(RegisterTest, ReinstallRewritesRecordZeroWithTheNewTime) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  SYSTEMTIME yesterday;
  GetLocalTime(&yesterday);
  FILETIME file;
  SystemTimeToFileTime(&yesterday, &file);
  // A FILETIME counts steps of 100 ns, so a day is 86,400 * 10,000,000 of them. Subtracting in 64
  // bits carries the borrow from the low half into the high half, and converting back gets month
  // and year borders right.
  ULARGE_INTEGER ticks{{file.dwLowDateTime, file.dwHighDateTime}};
  ticks.QuadPart -= 864000000000ull;  // one day
  file = {ticks.LowPart, ticks.HighPart};
  FileTimeToSystemTime(&file, &yesterday);
  const std::wstring old = InstallTimeOf(yesterday);
  // A whole day back, so the date part differs and the comparison below does not depend on how
  // fast the test runs.
  WriteRecord(L"0", L"pkg.exe", L"firmware:system\\drv_test", old.c_str());

  ASSERT_TRUE(Register(1));
  EXPECT_EQ(Subkeys(ComponentPath()), std::set<std::wstring>{L"0"});
  Record record;
  ASSERT_TRUE(ReadRecord(L"0", &record));
  EXPECT_NE(record.installTime, old);
  EXPECT_EQ(record.xmlPath, L"\\RYXSYSTEM\\ryxxml\\");  // was "\elsewhere\"
}

// The records found before the run, and what the run leaves.
struct ExistingRecord {
  const wchar_t* name;
  const wchar_t* fileName;
  const wchar_t* expectedPath;
};
struct ChoiceCase {
  // Becomes the test's name, so the texts must still differ after spaces and punctuation have
  // turned into underscores.
  const char* what;
  std::vector<ExistingRecord> before;
  std::set<std::wstring> after;  // subkeys after the run
  const wchar_t* written;        // the record that now holds this package's values
};

class RecordChoiceTest : public RegisterTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(RecordChoiceTest, ChoosesTheRecord) {
  const ChoiceCase& c = GetParam();
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  for (const auto& r : c.before) WriteRecord(r.name, r.fileName, r.expectedPath);
  ASSERT_TRUE(Register(1));

  EXPECT_EQ(Subkeys(ComponentPath()), c.after);
  // Walks the records expected to survive: the written one must hold this package's values and a
  // new time, the others must still carry the "old" that WriteRecord() gave them.
  for (const std::wstring& name : c.after) {
    Record record;
    ASSERT_TRUE(ReadRecord(name, &record)) << regtest::Narrow(name);
    if (name == c.written) {
      EXPECT_EQ(record.fileName, L"pkg.exe");
      EXPECT_EQ(record.expectedPath, L"firmware:system\\drv_test");
      EXPECT_NE(record.installTime, L"old");
    } else {
      EXPECT_EQ(record.installTime, L"old") << regtest::Narrow(name) << " was changed";
    }
  }
}

const wchar_t kOurs[] = L"pkg.exe";
const wchar_t kOurPath[] = L"firmware:system\\drv_test";

// One equal text is enough for a match: in "three duplicates", record 2 has no file name and goes
// because of its path alone. In "smallest free number", strangers hold 0 and 2, so the new record
// becomes 1 and not 3. In "case counts", a record differing just in upper case is a stranger's.
INSTANTIATE_TEST_SUITE_P(
    Register, RecordChoiceTest,
    ::testing::Values(
        ChoiceCase{
            "duplicate by file name", {{L"0", kOurs, L"x"}, {L"1", kOurs, L"y"}}, {L"0"}, L"0"},
        // Three duplicates in a row: after each deletion the next one moves
        // into the same index and must be looked at too.
        ChoiceCase{"three duplicates",
                   {{L"0", kOurs, L""},
                    {L"1", kOurs, L""},
                    {L"2", L"", kOurPath},
                    {L"3", kOurs, kOurPath}},
                   {L"0"},
                   L"0"},
        ChoiceCase{"duplicate behind a stranger",
                   {{L"0", kOurs, L""}, {L"1", L"other.exe", L"other"}, {L"2", kOurs, L""}},
                   {L"0", L"1"},
                   L"0"},
        ChoiceCase{
            "another package's record", {{L"0", L"other.exe", L"other"}}, {L"0", L"1"}, L"1"},
        ChoiceCase{"smallest free number",
                   {{L"0", L"other.exe", L"o"}, {L"2", L"third.exe", L"t"}},
                   {L"0", L"1", L"2"},
                   L"1"},
        ChoiceCase{
            "case counts", {{L"0", L"PKG.EXE", L"FIRMWARE:SYSTEM\\DRV_TEST"}}, {L"0", L"1"}, L"1"},
        // Another package's first record is never taken over: the first
        // matching record is rewritten and only later matches are deleted.
        ChoiceCase{"match only behind the first",
                   {{L"0", L"other.exe", L"o"}, {L"1", L"", kOurPath}},
                   {L"0", L"1"},
                   L"1"},
        ChoiceCase{"duplicates behind a stranger's first",
                   {{L"0", L"other.exe", L"o"}, {L"1", kOurs, L""}, {L"2", kOurs, L""}},
                   {L"0", L"1"},
                   L"1"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
      // Test names may hold letters, digits and underscores, so "case counts" becomes
      // "case_counts". The cast is needed because isalnum is undefined for negative char values.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The component key deleted by another process while the record is being
// chosen: every index then answers "key deleted". The walk ends with a
// failure instead of going on for ever.
class DeletedComponentKey : public RegisterTest, public ::testing::WithParamInterface<int> {};

// Carries the arguments to the thread and the answer back. It lives on the test's stack, so the
// test must not return while the thread still runs.
struct ChoiceCall {
  HKEY key;
  wchar_t name[kRecordNameChars];
  bool result;
};

// The choice runs on its own thread so that the test can wait for it with a time limit.
DWORD WINAPI ChooseOnThread(void* parameter) {
  auto* call = static_cast<ChoiceCall*>(parameter);
  call->result = ChooseRecordSubkey(call->key, RecordIdentity{L"pkg.exe", L"firmware:x"},
                                    call->name, kRecordNameChars);
  return 0;
}

TEST_P(DeletedComponentKey, EndsTheChoiceAsAFailure) {
  // With 3 records, number 1 carries the package's file name while 0 and 2 are strangers; with 0
  // the component key is created below and holds nothing.
  const int records = GetParam();
  for (int i = 0; i < records; ++i)
    WriteRecord(std::to_wstring(i), i % 2 ? L"pkg.exe" : L"other.exe", L"o");
  // Opened before the deletion and kept open: the handle stays valid, but calls through it then
  // report the key as deleted.
  win::RegKey component;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ComponentPath().c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, component.Receive(), nullptr),
            ERROR_SUCCESS);
  // Deleted through another handle, as another process would.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, ComponentPath().c_str()), ERROR_SUCCESS);
  // Checks the precondition: the handle must really answer ERROR_KEY_DELETED. If it reported the
  // ordinary end of the list, the test would pass through a different path or prove nothing.
  wchar_t probe[kRecordNameChars];
  DWORD length = kRecordNameChars;
  ASSERT_EQ(RegEnumKeyExW(component.Get(), 0, probe, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);

  // The result starts as true, so the false expected at the end can come from nothing but the
  // call.
  ChoiceCall call{component.Get(), {}, true};
  win::Handle thread(CreateThread(nullptr, 0, ChooseOnThread, &call, 0, nullptr));
  ASSERT_TRUE(thread);
  // A walk that steps over the error never ends: the thread is then stopped,
  // so that the test program can still end.
  if (WaitForSingleObject(thread.Get(), 30000) != WAIT_OBJECT_0) {
    TerminateThread(thread.Get(), 1);
    FAIL() << "the record choice did not end on a deleted key";
  }
  // Reached once the wait has seen the thread end, so reading the result does not race with it.
  EXPECT_FALSE(call.result);
}

// 0 makes sure that a deleted key is not taken for an empty one, where number 0 would simply be
// free; 3 covers a key that had records to walk.
INSTANTIATE_TEST_SUITE_P(Register, DeletedComponentKey, ::testing::Values(0, 3));

TEST_F(RegisterTest, EmptyTextsNeverMatch) {
  // No expected path in the definition: a stranger's record with an empty
  // expected path is not this package's.
  LoadPackage(DefinitionXml(kFileName, kSwKey, nullptr));
  // Both expected paths are empty here and so compare equal. If that counted as a match, the
  // stranger's record 0 would be rewritten; instead it stays and the package gets number 1.
  WriteRecord(L"0", L"other.exe", L"");
  ASSERT_TRUE(Register(1));
  EXPECT_EQ(Subkeys(ComponentPath()), (std::set<std::wstring>{L"0", L"1"}));
  Record record;
  ASSERT_TRUE(ReadRecord(L"1", &record));
  EXPECT_EQ(record.expectedPath, L"");
  EXPECT_EQ(record.fileName, L"pkg.exe");
}

TEST_F(RegisterTest, NoDefinitionEntryStillRecords) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  // An empty entry name: there is nothing to copy, which must not keep the record from being made.
  ASSERT_TRUE(Register(1, L""));
  EXPECT_FALSE(regtest::FileExists(copyFolder_ + L"pkg.xml"));
  Record record;
  EXPECT_TRUE(ReadRecord(L"0", &record));
}

TEST_F(RegisterTest, ReplacesAnOlderDefinitionCopy) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  PutOlderCopy("old copy");
  ASSERT_TRUE(Register(1));
  EXPECT_EQ(regtest::ReadText(copyFolder_ + L"pkg.xml"), definition_);
  // Nothing but the copy is left in the folder.
  EXPECT_EQ(support::CountEntries(copyFolder_), 1u);
}

// The copy is the package's entry, whatever the working folder's file has
// become (rewritten, or deleted: null), and it keeps the entry's own time.
class CopyOfTheEntry : public RegisterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CopyOfTheEntry, WhateverTheWorkingFolderHoldsWithItsTime) {
  const char* working = GetParam();
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  // LoadPackage() has just put the right definition into the working folder, so it is spoiled or
  // removed here, before the registration runs.
  if (working) {
    ASSERT_TRUE(e2e::WriteWholeFile(work_ + L"\\pkg.xml", working));
  } else {
    ASSERT_TRUE(DeleteFileW((work_ + L"\\pkg.xml").c_str()));
  }
  ASSERT_TRUE(Register(1));
  const std::wstring copy = copyFolder_ + L"pkg.xml";
  EXPECT_EQ(regtest::ReadText(copy), definition_);
  FILETIME expected, written;
  // The stamp given to the entry in LoadPackage(), converted to the form the file system reports.
  // The copy's last write time has to equal it exactly.
  ASSERT_TRUE(ryxzip::DosStampToUtc(kEntryDate, kEntryTime, &expected));
  win::Handle file(CreateFileW(copy.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file);
  ASSERT_TRUE(GetFileTime(file.Get(), nullptr, nullptr, &written));
  EXPECT_EQ(CompareFileTime(&written, &expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Register, CopyOfTheEntry,
                         ::testing::Values("rewritten by the utility", nullptr),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The null parameter is the deleted case, so it is tested before a name
                           // is chosen.
                           return std::string(info.param ? "rewritten" : "deleted");
                         });

// An older copy held open by a reader (one sharing reading and writing
// too) cannot be replaced: the copy fails, its lines say so, the older copy
// stays whole, and no record is made.
TEST_F(RegisterTest, ACopyThatCannotReplaceTheOlderOneFailsAndRecordsNothing) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  PutOlderCopy("old copy");
  // FILE_SHARE_DELETE is left out on purpose: while this handle is open, Windows refuses to delete
  // the file or to move another one over it.
  win::Handle reader(CreateFileW((copyFolder_ + L"pkg.xml").c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
  ASSERT_TRUE(reader);
  EXPECT_FALSE(Register(1));
  reader.Reset();
  EXPECT_EQ(regtest::ReadText(copyFolder_ + L"pkg.xml"), "old copy");
  EXPECT_EQ(support::CountEntries(copyFolder_), 1u) << "the new copy's own file was left";
  HKEY key;
  // The copy comes before the registry, so its failure must end the run before the component key
  // is created.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, ComponentPath().c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  const std::string folder = regtest::Narrow(copyFolder_);
  // The whole log is this one line; a line about the registry key after it would break the match.
  EXPECT_TRUE(std::regex_match(VerboseLog(),
                               std::regex(Announced("    - Copying component definition XML to ") +
                                          Escape(folder) + R"(\.\.\.Failed!\r\n)")))
      << VerboseLog();
  EXPECT_EQ(MainLog(),
            "**ERROR** - Failed to update component data...\r\n    - Unable to copy component "
            "definition XML to " +
                folder + "\r\n");
}

TEST_F(RegisterTest, NoSoftwareKeyNameIsRefused) {
  LoadPackage(DefinitionXml(kFileName, nullptr, nullptr));
  // With an empty key name the component's path would be base_ itself, and record values or a
  // subkey "0" would land directly there.
  EXPECT_FALSE(Register(1));
  // Nothing may land in the key that all components share.
  EXPECT_EQ(ValueCount(base_), 0u);
  EXPECT_TRUE(Subkeys(base_).empty());
  const std::string key = Escape(regtest::Narrow(L"HKLM\\" + base_));
  // A search, unlike a full match, leaves room for lines before this one; the pattern still ties
  // the failure to the end of the log.
  EXPECT_TRUE(std::regex_search(VerboseLog(), std::regex(Announced("    - Creating registry key ") +
                                                         key + R"(\.\.\.Failed!\r\n$)")))
      << VerboseLog();
  EXPECT_EQ(MainLog(),
            "**ERROR** - Failed to update component data...\r\n    - Unable to update registry " +
                regtest::Narrow(L"HKLM\\" + base_) + "\r\n");
}

TEST_F(RegisterTest, CopyFolderThatCannotBeMadeStopsBeforeTheRegistry) {
  LoadPackage(DefinitionXml(kFileName, kSwKey, kExpected));
  // A file where a folder of the copy path should be.
  ASSERT_TRUE(e2e::WriteWholeFile(scratch_.File(L"sys"), "in the way"));
  EXPECT_FALSE(Register(1));
  HKEY key;
  // Checks base_ and not just the component key below it: nothing at all may have been created in
  // the registry.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, base_.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  const std::string folder = regtest::Narrow(copyFolder_);
  EXPECT_TRUE(std::regex_match(
      VerboseLog(),
      std::regex(Announced("    - Copying component definition XML to ") + Escape(folder) +
                 R"(\.\.\.Failed! - Unabled to create directory\r\n)")))
      << VerboseLog();
  EXPECT_EQ(MainLog(),
            "**ERROR** - Failed to update component data...\r\n    - Unable to copy component "
            "definition XML to " +
                folder + "\r\n");
}

TEST_F(RegisterTest, ComponentKeyThatCannotBeCreatedIsReported) {
  // Registry key names end at 255 characters.
  const std::string longName(300, 'k');
  LoadPackage(DefinitionXml(kFileName, longName.c_str(), kExpected));
  EXPECT_FALSE(Register(1));
  // Put together by hand, because ComponentPath() names the usual key and not this long one.
  const std::string key = regtest::Narrow(L"HKLM\\" + base_) + longName;
  EXPECT_TRUE(std::regex_search(VerboseLog(), std::regex(R"(\.\.\.Failed!\r\n$)"))) << VerboseLog();
  EXPECT_EQ(MainLog(),
            "**ERROR** - Failed to update component data...\r\n    - Unable to update registry " +
                key + "\r\n");
}

TEST(InstallTime, DateDashTwentyFourHourTime) {
  // 4 March 2026, 15:04:05. The third field is the day of the week, which GetDateFormatW ignores,
  // so 0 does no harm.
  SYSTEMTIME time{2026, 3, 0, 4, 15, 4, 5, 0};
  wchar_t date[256];
  // The expected date comes from the system in its short format, so the test holds whatever the
  // regional settings of the machine are.
  ASSERT_GT(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 256), 0);
  wchar_t text[512];
  ASSERT_TRUE(FormatInstallTime(time, text, 512));
  const std::wstring value = text;
  // Compares the date and the dash right after it, hence the length plus one.
  ASSERT_EQ(value.compare(0, wcslen(date) + 1, std::wstring(date) + L"-"), 0) << value.c_str();
  // The search starts behind the date, so a 15 in the date cannot satisfy it. A twelve-hour clock
  // would show 3 instead.
  EXPECT_NE(value.find(L"15", wcslen(date)), std::wstring::npos);
  wchar_t small[8];
  // A buffer that is too small must give a failure and an empty text, not a cut-off time that
  // could end up in a record.
  EXPECT_FALSE(FormatInstallTime(time, small, 8));
  EXPECT_STREQ(small, L"");
}

}  // namespace
