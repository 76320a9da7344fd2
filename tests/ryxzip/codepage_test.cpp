// Entry names in a double-byte ANSI code page: ctest runs this program with
// LC_ALL=ja_JP.UTF-8, so Wine gives it code page 932. Trail bytes of 932 fall
// in the ASCII range ('a' in "\x83\x61", '\' in "\x95\x5C"); names are matched
// as characters, never as bytes. (The extraction of such names, into real
// files, is codepage_names_test.cpp.)
#include <gtest/gtest.h>

#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;

const char kKatakanaA[] = "\x83\x41.txt";   // ア.txt
const char kKatakanaDi[] = "\x83\x61.txt";  // ヂ.txt: trail byte 'a'
const char kTable[] = "\x95\x5C/data.txt";  // 表/data.txt: trail byte '\'

TEST(CodePage932, FindEntryMatchesCharactersNotBytes) {
  ASSERT_EQ(GetACP(), 932u) << "run through ctest, which sets the language";
  ScratchDir dir;
  MakePackage(dir / L"p.exe",
              {Entry(kKatakanaA, "a"), Entry(kTable, "t"), Entry("Readme.TXT", "r")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_NE(archive.FindEntry(L"\u30A2.TXT"), nullptr);
  EXPECT_STREQ(archive.FindEntry(L"\u30A2.TXT")->name, kKatakanaA);
  EXPECT_EQ(archive.FindEntry(L"\u30C2.txt"), nullptr);
  ASSERT_NE(archive.FindEntry(L"\u8868/DATA.txt"), nullptr);
  EXPECT_STREQ(archive.FindEntry(L"\u8868/DATA.txt")->name, kTable);
  EXPECT_NE(archive.FindEntry(L"readme.txt"), nullptr);
}

TEST(CodePage932, BuilderKeepsNamesThatDifferInATrailByte) {
  ASSERT_EQ(GetACP(), 932u);
  ryxpack::Bytes out;
  std::string error;
  EXPECT_TRUE(ryxpack::BuildPackage({Entry(kKatakanaA, "a"), Entry(kKatakanaDi, "d")}, {}, &out,
                                    nullptr, &error))
      << error;
}

}  // namespace
