// The support functions: program name and version, log date and time, and
// how version.dll is reached.
#include "log/cmplog.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "log/logclock.h"
#include "logtest.h"

namespace {

TEST(ProgramFacts, FileNameIsTheModuleNameWithoutFolders) {
  wchar_t name[MAX_PATH];
  ASSERT_TRUE(GetProgramFileName(name, MAX_PATH));
  EXPECT_STREQ(name, L"cmplog_test.exe");
  wchar_t small[8];
  ASSERT_TRUE(GetProgramFileName(small, 8));
  EXPECT_STREQ(small, L"cmplog_");
}

TEST(ProgramFacts, VersionIsRefusedForSmallBuffersAndMissingResources) {
  wchar_t version[32] = L"untouched";
  EXPECT_FALSE(GetProgramFileVersion(version, 9));
  // This test program carries no version resource.
  EXPECT_FALSE(GetProgramFileVersion(version, 32));
}

// The file version is read from the resource (a program that has one is
// tested through its header in the process tests); version.dll must not be
// in the import table, only loaded when needed.
TEST(ProgramFacts, VersionDllIsNotImported) {
  auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  int imports = 0;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name != 0; ++d, ++imports) {
    std::string name = reinterpret_cast<const char*>(base + d->Name);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(name, "version.dll");
  }
  EXPECT_GT(imports, 0);
}

bool IsTime(const std::wstring& t) {
  // H:mm:ss or HH:mm:ss, 24 hours, no marker.
  size_t colon = t.find(L':');
  if (colon < 1 || colon > 2 || t.size() != colon + 6) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (i != colon && i != colon + 3 && !iswdigit(t[i])) return false;
  return t[colon + 3] == L':' && std::stoi(t.substr(0, colon)) < 24;
}

TEST(ProgramFacts, LogTimeIsTwentyFourHoursWithoutMarker) {
  wchar_t time[255];
  ASSERT_TRUE(FormatLogTime(time, 255));
  EXPECT_TRUE(IsTime(time)) << "\"" << std::wstring(time).c_str() << "\"";
}

TEST(ProgramFacts, LogDateTimeIsTheShortDateThenTheTime) {
  wchar_t both[255];
  ASSERT_TRUE(FormatLogDateTime(both, 255));
  wchar_t date[64];
  ASSERT_GT(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 64), 0);
  std::wstring text = both;
  size_t space = text.find(L' ');
  ASSERT_NE(space, std::wstring::npos);
  EXPECT_EQ(text.substr(0, space), date);
  EXPECT_TRUE(IsTime(text.substr(space + 1)));
}

// An afternoon moment shows whether the 24-hour form is forced and the
// marker dropped (the test locale's own form has both).
TEST(ProgramFacts, AfternoonTimesAreWrittenInTwentyFourHours) {
  SYSTEMTIME moment{};
  moment.wYear = 2026;
  moment.wMonth = 3;
  moment.wDay = 4;
  moment.wHour = 15;
  moment.wMinute = 4;
  moment.wSecond = 5;
  wchar_t time[64];
  ASSERT_TRUE(cmplog::FormatLogTimeOf(moment, time, 64));
  EXPECT_STREQ(time, L"15:04:05");
  wchar_t both[64];
  ASSERT_TRUE(cmplog::FormatLogDateTimeOf(moment, both, 64));
  wchar_t date[32];
  ASSERT_GT(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &moment, nullptr, date, 32), 0);
  EXPECT_EQ(std::wstring(both), std::wstring(date) + L" 15:04:05");
}

TEST(ProgramFacts, TimeTextsRefuseBuffersTooSmall) {
  wchar_t tiny[4] = L"abc";
  EXPECT_FALSE(FormatLogTime(tiny, 4));
  EXPECT_FALSE(FormatLogDateTime(tiny, 4));
  EXPECT_EQ(tiny[3], L'\0');
}

}  // namespace
