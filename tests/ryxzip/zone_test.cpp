// Entry times in a zone with daylight saving (this program runs with the
// zone of New York): a DOS stamp is the local time of its own date. Compared
// with Info-ZIP, whose zip wrote the package (DOS times only) and whose unzip
// extracted the same archive in the same zone at build time.
#include <gtest/gtest.h>

#include "ryxzip/entry_time.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;

const wchar_t* const kFiles[] = {L"july.txt", L"january.txt", L"march2006.txt"};

uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

FILETIME WriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return data.ftLastWriteTime;
}

FILETIME CreationTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return data.ftCreationTime;
}

SYSTEMTIME Utc(const FILETIME& t) {
  SYSTEMTIME s{};
  FileTimeToSystemTime(&t, &s);
  return s;
}

// Without a zone that keeps daylight saving the comparison proves nothing.
void ExpectNewYork() {
  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  ASSERT_EQ(zone.Bias, 300);
  ASSERT_EQ(zone.DaylightBias, -60);
  ASSERT_NE(zone.DaylightDate.wMonth, 0);
}

TEST(EntryTimes, ExtractedAsInfoZipUnzipDoesInSummerAndWinterOfTheirYear) {
  ExpectNewYork();
  std::wstring root = HostPath(RYX_INTEROP_DIR);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((root + L"\\zone.exe").c_str(), true), ryxzip::ZIP_OK);
  ScratchDir dir;
  ASSERT_EQ(archive.ExtractAll(dir.Path().c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  for (const wchar_t* file : kFiles) {
    FILETIME unzip = WriteTime(root + L"\\zone\\unzipped\\" + file);
    EXPECT_EQ(Ticks(WriteTime(dir / file)), Ticks(unzip)) << file;
    EXPECT_EQ(Ticks(CreationTime(dir / file)), Ticks(unzip)) << file;
  }
  // 12:00 in New York: 16:00 UTC in summer time, 17:00 UTC in winter.
  EXPECT_EQ(Utc(WriteTime(dir / L"july.txt")).wHour, 16);
  EXPECT_EQ(Utc(WriteTime(dir / L"january.txt")).wHour, 17);
  // 20 March 2006 was before that year's change to summer time (2 April).
  EXPECT_EQ(Utc(WriteTime(dir / L"march2006.txt")).wHour, 17);
}

TEST(EntryTimes, BuilderStampsAsInfoZipZips) {
  ExpectNewYork();
  std::wstring root = HostPath(RYX_INTEROP_DIR);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((root + L"\\zone.exe").c_str(), true), ryxzip::ZIP_OK);
  // The files as unzip left them, collected by the builder: the same stamps
  // as zip wrote for the originals.
  std::vector<ryxpack::PackEntry> entries;
  std::string error;
  ASSERT_TRUE(ryxpack::CollectEntries({root + L"\\zone\\unzipped"}, {}, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  for (const ryxpack::PackEntry& e : entries) {
    const ryxzip::ZIP_FileEntry* zipped = archive.FindEntry(Widen(e.name).c_str());
    ASSERT_NE(zipped, nullptr) << e.name;
    EXPECT_EQ(e.dosDate, zipped->dosDate) << e.name;
    EXPECT_EQ(e.dosTime, zipped->dosTime) << e.name;
    EXPECT_EQ(e.dosTime, 12u << 11) << e.name;
  }
}

// The two directions give each other back on the 10th of every month (summer
// time runs from 9 March to 2 November 2025).
TEST(EntryTimes, StampAndUtcRoundTrip) {
  ExpectNewYork();
  for (int month = 1; month <= 12; ++month) {
    for (int hour : {0, 3, 12, 23}) {
      uint16_t date = static_cast<uint16_t>((2025 - 1980) << 9 | month << 5 | 10);
      uint16_t time = static_cast<uint16_t>(hour << 11 | 30 << 5);
      FILETIME utc;
      ASSERT_TRUE(ryxzip::DosStampToUtc(date, time, &utc));
      int expectedHour = (hour + (month >= 3 && month <= 10 ? 4 : 5)) % 24;
      EXPECT_EQ(Utc(utc).wHour, expectedHour) << month << " " << hour;
      uint16_t backDate = 0, backTime = 0;
      ASSERT_TRUE(ryxzip::UtcToDosStamp(utc, &backDate, &backTime));
      EXPECT_EQ(backDate, date);
      EXPECT_EQ(backTime, time);
    }
  }
  FILETIME ignored;
  EXPECT_FALSE(ryxzip::DosStampToUtc((2025 - 1980) << 9 | 13 << 5 | 1, 0, &ignored));
}

}  // namespace
