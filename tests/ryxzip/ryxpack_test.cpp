// The package builder: the console program end to end and the refusals of
// its library.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;
using ryxpack::Bytes;

using ToolRun = e2e::CapturedRun;

// Runs ryxpack.exe from beside this test with the given arguments.
ToolRun RunRyxpack(const std::wstring& args, const ScratchDir& dir) {
  return e2e::RunCapturing(ProgramFolder() + L"\\ryxpack.exe", args, dir / L"ryxpack-output.txt");
}

// The quotes keep a path with spaces together as one argument. Nothing inside is escaped, so a
// path must hold no quote and must not end in a backslash, which would swallow the closing quote
// when the command line is split.
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// A small input folder: two files at the top, one in a subfolder.
void MakeInput(const ScratchDir& dir) {
  // CreateDirectoryW makes one level at a time, so the parent has to come before sub.
  CreateDirectoryW((dir / L"in").c_str(), nullptr);
  CreateDirectoryW((dir / L"in\\sub").c_str(), nullptr);
  // Tests depend on this size and on the repetition: the listing must show 5000, and the entry
  // must come out deflated unless --store is given.
  ryxpack::WriteWholeFile((dir / L"in\\b.txt").c_str(), Bytes(5000, 'b'));
  ryxpack::WriteWholeFile((dir / L"in\\a.xml").c_str(), Bytes{'<', 'x', '/', '>'});
  ryxpack::WriteWholeFile((dir / L"in\\sub\\c.bin").c_str(), Bytes(3000, 7));
  ryxpack::WriteWholeFile((dir / L"stub.exe").c_str(), StubImage());
}

TEST(Ryxpack, BuildListVerify) {
  ScratchDir dir;
  MakeInput(dir);
  ryxpack::WriteWholeFile((dir / L"sig.bin").c_str(), Bytes(2048, 0xEE));
  ToolRun build = RunRyxpack(L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " + Quoted(dir / L"p.exe") +
                             L" --append " + Quoted(dir / L"sig.bin") + L" --dirs --time 2020-02-29T23:59:58 " +
                             Quoted(dir / L"in"),
                         dir);
  ASSERT_EQ(build.exitCode, 0u) << build.output;

  Bytes bytes;
  ASSERT_TRUE(ryxpack::ReadWholeFile((dir / L"p.exe").c_str(), &bytes));
  Bytes stub = StubImage();
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), bytes.begin()));
  EXPECT_TRUE(std::all_of(bytes.end() - 2048, bytes.end(), [](unsigned char c) { return c == 0xEE; }));
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.GetEntryCount(), 4u);
  const char* names[] = {"a.xml", "b.txt", "sub/", "sub/c.bin"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(archive.GetEntry(i)->name, names[i]);
  EXPECT_EQ(archive.GetEntry(1)->method, 8u);
  EXPECT_EQ(archive.GetEntry(1)->dosDate, (2020u - 1980) << 9 | 2 << 5 | 29);
  EXPECT_EQ(archive.GetEntry(1)->dosTime, 23u << 11 | 59 << 5 | 29);
  archive.Close();

  ToolRun list = RunRyxpack(L"list " + Quoted(dir / L"p.exe"), dir);
  EXPECT_EQ(list.exitCode, 0u);
  EXPECT_NE(list.output.find("      5000"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("deflated 2020-02-29 23:59:58 b.txt"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("sub/c.bin"), std::string::npos);
  EXPECT_NE(list.output.find("4 entries"), std::string::npos);

  ToolRun verify = RunRyxpack(L"verify " + Quoted(dir / L"p.exe"), dir);
  EXPECT_EQ(verify.exitCode, 0u) << verify.output;
  EXPECT_NE(verify.output.find("4 entries, 0 failed"), std::string::npos) << verify.output;

  // One damaged data byte of c.bin: verify names it and fails.
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  uint32_t data = archive.GetEntry(3)->dataOffset;
  archive.Close();
  bytes[data + 10] ^= 0xFF;
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
  verify = RunRyxpack(L"verify " + Quoted(dir / L"p.exe"), dir);
  EXPECT_EQ(verify.exitCode, 1u);
  EXPECT_NE(verify.output.find("FAILED   sub/c.bin (code -"), std::string::npos) << verify.output;

  ToolRun notArchive = RunRyxpack(L"list " + Quoted(dir / L"stub.exe"), dir);
  EXPECT_EQ(notArchive.exitCode, 1u);
  EXPECT_NE(notArchive.output.find("no readable archive (code -1)"), std::string::npos) << notArchive.output;
}

TEST(Ryxpack, SameInputsGiveTheSameBytes) {
  ScratchDir dir;
  MakeInput(dir);
  std::wstring common = L"build --stub " + Quoted(dir / L"stub.exe") + L" --level 9 --sep \\ ";
  ASSERT_EQ(RunRyxpack(common + L"--out " + Quoted(dir / L"1.exe") + L" " + Quoted(dir / L"in"), dir).exitCode, 0u);
  ASSERT_EQ(RunRyxpack(common + L"--out " + Quoted(dir / L"2.exe") + L" " + Quoted(dir / L"in"), dir).exitCode, 0u);
  Bytes first, second;
  ASSERT_TRUE(ryxpack::ReadWholeFile((dir / L"1.exe").c_str(), &first));
  ASSERT_TRUE(ryxpack::ReadWholeFile((dir / L"2.exe").c_str(), &second));
  EXPECT_EQ(first, second);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"1.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_NE(archive.FindEntry(L"sub\\c.bin"), nullptr);

  // Files named one by one keep their own names; --store stores them.
  ASSERT_EQ(RunRyxpack(L"build --store --stub " + Quoted(dir / L"stub.exe") + L" --out " + Quoted(dir / L"3.exe") +
                           L" " + Quoted(dir / L"in\\sub\\c.bin") + L" " + Quoted(dir / L"in\\b.txt"),
                       dir)
                .exitCode,
            0u);
  ASSERT_EQ(archive.Open((dir / L"3.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.GetEntryCount(), 2u);
  EXPECT_STREQ(archive.GetEntry(0)->name, "b.txt");
  EXPECT_EQ(archive.GetEntry(0)->method, 0u);
}

TEST(Ryxpack, UsageErrorsAndUnreadableNames) {
  ScratchDir dir;
  MakeInput(dir);
  EXPECT_EQ(RunRyxpack(L"", dir).exitCode, 2u);
  EXPECT_EQ(RunRyxpack(L"pack", dir).exitCode, 2u);
  EXPECT_EQ(RunRyxpack(L"build --out x.exe in", dir).exitCode, 2u);
  EXPECT_EQ(RunRyxpack(L"build --stub s --out x.exe --level 11 in", dir).exitCode, 2u);
  EXPECT_EQ(RunRyxpack(L"list", dir).exitCode, 2u);

  // A name the ANSI code page cannot hold is refused with a message.
  std::wstring odd = dir / L"in\\\x4E2D\x6587.txt";
  ASSERT_TRUE(ryxpack::WriteWholeFile(odd.c_str(), Bytes{'x'}));
  ToolRun build = RunRyxpack(L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " + Quoted(dir / L"p.exe") + L" " +
                             Quoted(dir / L"in"),
                         dir);
  EXPECT_EQ(build.exitCode, 1u);
  EXPECT_NE(build.output.find("name not representable in the ANSI code page"), std::string::npos) << build.output;
  EXPECT_FALSE(Exists(dir / L"p.exe"));
}

TEST(Ryxpack, RefusesWhatTheStubCouldNotRead) {
  std::string error;
  Bytes out;
  struct Case {
    const char* what;
    std::vector<ryxpack::PackEntry> entries;
    const char* message;
  };
  std::vector<ryxpack::PackEntry> many(65536);
  for (size_t i = 0; i < many.size(); ++i) many[i].name = std::to_string(i);
  const Case cases[] = {
      {"too many entries", many, "more than 65,535 entries"},
      {"climbing name", {Entry("a/../../x", "1")}, "would extract outside the folder"},
      {"drive name", {Entry("C:\\x", "1")}, "would extract outside the folder"},
      {"rooted name", {Entry("/x", "1")}, "would extract outside the folder"},
      {"names differing in case", {Entry("Setup.xml", "1"), Entry("setup.XML", "2")}, "differ only in letter case"},
      {"empty name", {Entry("", "1")}, "empty name"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ryxpack::BuildPackage(c.entries, {}, &out, nullptr, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  many.pop_back();
  EXPECT_TRUE(ryxpack::BuildPackage(many, {}, &out, nullptr, &error)) << error;
}

TEST(Ryxpack, RefusesAFilePastFourGiB) {
  ScratchDir dir;
  // A sparse file: its size is all that matters, nothing is written.
  HANDLE file = CreateFileW((dir / L"huge.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = 0x100000001ll;
  DWORD ignored = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  std::vector<ryxpack::PackEntry> entries;
  std::string error;
  EXPECT_FALSE(ryxpack::CollectEntries({dir / L"huge.bin"}, {}, &entries, &error));
  EXPECT_NE(error.find("larger than 4 GiB"), std::string::npos) << error;
}

}  // namespace
