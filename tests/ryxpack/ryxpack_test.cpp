// The package builder: the console program end to end and the refusals of
// its library.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/e2e_util.h"
#include "ryxpack/entry_ahead.h"
#include "ryxzip/cert_fixture.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;
using ryxpack::Bytes;

using ToolRun = e2e::CapturedRun;

// Runs ryxpack.exe from beside this test with the given arguments.
ToolRun RunRyxpack(const std::wstring& args, const ScratchDir& dir) {
  // The captured output goes to the top of the scratch folder, outside "in", so builds over "in"
  // do not pick it up as an entry.
  return e2e::RunCapturing(support::SiblingProgram(L"ryxpack.exe"), args,
                           dir / L"ryxpack-output.txt");
}

// Quotes keep a path with blanks together as one argument. The paths passed here must not end in a
// backslash, which would escape the closing quote.
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// A small input folder: two files at the top, one in a subfolder.
void MakeInput(const ScratchDir& dir) {
  // CreateDirectoryW makes one level only, so "in" has to exist before "in\sub".
  CreateDirectoryW((dir / L"in").c_str(), nullptr);
  CreateDirectoryW((dir / L"in\\sub").c_str(), nullptr);
  // Written before a.xml on purpose or not, the order on disk does not count: the archive lists
  // a.xml first. The repeated byte makes the file easy to deflate.
  ryxpack::WriteWholeFile((dir / L"in\\b.txt").c_str(), Bytes(5000, 'b'));
  // Well-formed XML, but no component definition. Builds over this folder therefore warn that
  // there is none, and still exit with 0.
  ryxpack::WriteWholeFile((dir / L"in\\a.xml").c_str(), Bytes{'<', 'x', '/', '>'});
  ryxpack::WriteWholeFile((dir / L"in\\sub\\c.bin").c_str(), Bytes(3000, 7));
  ryxpack::WriteWholeFile((dir / L"stub.exe").c_str(), StubImage());
}

// Builds one package with most of the options, then reads it back three ways: as raw bytes,
// through ZIP_File, and with the list and verify commands. At the end it damages the file and
// expects verify to notice.
TEST(Ryxpack, BuildListVerify) {
  ScratchDir dir;
  MakeInput(dir);
  // A block of one repeated value stands in for data appended to the package, so its place at the
  // end is easy to check.
  ryxpack::WriteWholeFile((dir / L"sig.bin").c_str(), Bytes(2048, 0xEE));
  ToolRun build = RunRyxpack(L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " +
                                 Quoted(dir / L"p.exe") + L" --append " + Quoted(dir / L"sig.bin") +
                                 L" --dirs --time 2020-02-29T23:59:58 " + Quoted(dir / L"in"),
                             dir);
  ASSERT_EQ(build.exitCode, 0u) << build.output;

  Bytes bytes;
  ASSERT_TRUE(ryxpack::ReadWholeFile((dir / L"p.exe").c_str(), &bytes));
  Bytes stub = StubImage();
  // The package must begin with the stub byte for byte, and the appended block must be its last
  // 2048 bytes; the archive lies between the two.
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), bytes.begin()));
  EXPECT_TRUE(
      std::all_of(bytes.end() - 2048, bytes.end(), [](unsigned char c) { return c == 0xEE; }));
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // Two files at the top and one in the subfolder make three entries; the fourth is "sub/", which
  // --dirs adds. Without that option this count and the indexes used below would change.
  ASSERT_EQ(archive.GetEntryCount(), 4u);
  const char* names[] = {"a.xml", "b.txt", "sub/", "sub/c.bin"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(archive.GetEntry(i)->name, names[i]);
  // Method 8 is deflate. Entry 1 is b.txt.
  EXPECT_EQ(archive.GetEntry(1)->method, 8u);
  // A DOS date holds the years since 1980 above bit 9, the month in bits 5 to 8 and the day below.
  // 2020-02-29 gives 40 << 9 | 2 << 5 | 29, which is 20573.
  EXPECT_EQ(archive.GetEntry(1)->dosDate, (2020u - 1980) << 9 | 2 << 5 | 29);
  // A DOS time keeps seconds in steps of two, so 58 is stored as 29. The time option uses an even
  // second, so that list can print exactly the same time again.
  EXPECT_EQ(archive.GetEntry(1)->dosTime, 23u << 11 | 59 << 5 | 29);
  archive.Close();

  ToolRun list = RunRyxpack(L"list " + Quoted(dir / L"p.exe"), dir);
  EXPECT_EQ(list.exitCode, 0u);
  // The blanks in front belong to the test: sizes are printed right-aligned in a column.
  EXPECT_NE(list.output.find("      5000"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("deflated 2020-02-29 23:59:58 b.txt"), std::string::npos)
      << list.output;
  EXPECT_NE(list.output.find("sub/c.bin"), std::string::npos);
  EXPECT_NE(list.output.find("4 entries"), std::string::npos);

  ToolRun verify = RunRyxpack(L"verify " + Quoted(dir / L"p.exe"), dir);
  EXPECT_EQ(verify.exitCode, 0u) << verify.output;
  EXPECT_NE(verify.output.find("4 entries, 0 failed"), std::string::npos) << verify.output;

  // One damaged data byte of c.bin: verify names it and fails.
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // The offset is used as an index into the bytes of the whole file, stub included, which is why
  // "bytes" still holds the complete package read above.
  uint32_t data = archive.GetEntry(3)->dataOffset;
  // The archive is closed before the file is written again, since an open handle could keep the
  // write from succeeding.
  archive.Close();
  // Flipping all bits is sure to change the byte. Ten bytes in is still within c.bin's compressed
  // data, so headers and directory stay intact and only this entry can fail.
  bytes[data + 10] ^= 0xFF;
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
  verify = RunRyxpack(L"verify " + Quoted(dir / L"p.exe"), dir);
  EXPECT_EQ(verify.exitCode, 1u);
  // Only the minus sign of the code is checked, because which error comes up depends on how the
  // damaged data happens to decode.
  EXPECT_NE(verify.output.find("FAILED   sub/c.bin (code -"), std::string::npos) << verify.output;

  // The bare stub is a file without an archive, which list has to report as an error, not as an
  // empty list.
  ToolRun notArchive = RunRyxpack(L"list " + Quoted(dir / L"stub.exe"), dir);
  EXPECT_EQ(notArchive.exitCode, 1u);
  EXPECT_NE(notArchive.output.find("no readable archive (code -1)"), std::string::npos)
      << notArchive.output;
}

TEST(Ryxpack, SameInputsGiveTheSameBytes) {
  ScratchDir dir;
  MakeInput(dir);
  // Both builds share these options and differ only in the output name and --quiet, neither of
  // which may reach the bytes of the package.
  std::wstring common = L"build --stub " + Quoted(dir / L"stub.exe") + L" --level 9 --sep \\ ";
  ASSERT_EQ(
      RunRyxpack(common + L"--out " + Quoted(dir / L"1.exe") + L" " + Quoted(dir / L"in"), dir)
          .exitCode,
      0u);
  // --quiet changes what is said, not what is built: no summary, only the
  // warning that the folder holds no definition.
  ToolRun quiet = RunRyxpack(
      common + L"--quiet --out " + Quoted(dir / L"2.exe") + L" " + Quoted(dir / L"in"), dir);
  ASSERT_EQ(quiet.exitCode, 0u) << quiet.output;
  // rfind with position 0 tests whether the output starts with this text. The definition name
  // 2.xml follows from the output name 2.exe.
  EXPECT_EQ(quiet.output.rfind("ryxpack build: warning: no component definition (2.xml,", 0), 0u)
      << quiet.output;
  // One line break means one line: the warning and nothing after it.
  EXPECT_EQ(std::count(quiet.output.begin(), quiet.output.end(), '\n'), 1) << quiet.output;
  Bytes first, second;
  ASSERT_TRUE(ryxpack::ReadWholeFile((dir / L"1.exe").c_str(), &first));
  ASSERT_TRUE(ryxpack::ReadWholeFile((dir / L"2.exe").c_str(), &second));
  EXPECT_EQ(first, second);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"1.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_NE(archive.FindEntry(L"sub\\c.bin"), nullptr);

  // Files named one by one keep their own names; --store stores them.
  ASSERT_EQ(RunRyxpack(L"build --store --stub " + Quoted(dir / L"stub.exe") + L" --out " +
                           Quoted(dir / L"3.exe") + L" " + Quoted(dir / L"in\\sub\\c.bin") + L" " +
                           Quoted(dir / L"in\\b.txt"),
                       dir)
                .exitCode,
            0u);
  ASSERT_EQ(archive.Open((dir / L"3.exe").c_str(), true), ryxzip::ZIP_OK);
  // The subfolder is gone from the name: in\sub\c.bin was named as a file, so it is packed as
  // plain c.bin. It came first on the command line, yet b.txt is entry 0, so the archive follows
  // the names and not the arguments.
  ASSERT_EQ(archive.GetEntryCount(), 2u);
  EXPECT_STREQ(archive.GetEntry(0)->name, "b.txt");
  // Method 0 is stored, without compression, although b.txt would deflate well.
  EXPECT_EQ(archive.GetEntry(0)->method, 0u);
}

TEST(Ryxpack, UsageErrorsAndUnreadableNames) {
  ScratchDir dir;
  MakeInput(dir);
  // Exit code 2 marks a wrong command line: no command, an unknown one, a missing --stub, a level
  // out of range, and list without a file.
  EXPECT_EQ(RunRyxpack(L"", dir).exitCode, 2u);
  EXPECT_EQ(RunRyxpack(L"pack", dir).exitCode, 2u);
  EXPECT_EQ(RunRyxpack(L"build --out x.exe in", dir).exitCode, 2u);
  // The files named here are not set up by the test. A missing stub would end with 1, so code 2
  // shows that the arguments are judged before any file is opened.
  EXPECT_EQ(RunRyxpack(L"build --stub s --out x.exe --level 11 in", dir).exitCode, 2u);
  EXPECT_EQ(RunRyxpack(L"list", dir).exitCode, 2u);

  // A name the ANSI code page cannot hold is refused with a message.
  std::wstring odd = dir / L"in\\\x4E2D\x6587.txt";
  ASSERT_TRUE(ryxpack::WriteWholeFile(odd.c_str(), Bytes{'x'}));
  ToolRun build = RunRyxpack(L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " +
                                 Quoted(dir / L"p.exe") + L" " + Quoted(dir / L"in"),
                             dir);
  EXPECT_EQ(build.exitCode, 1u);
  EXPECT_NE(build.output.find("name not representable in the ANSI code page"), std::string::npos)
      << build.output;
  // The name as it is, never a best-fit stand-in for it.
  EXPECT_NE(build.output.find("<U+4E2D><U+6587>.txt"), std::string::npos) << build.output;
  // The refusal must come before the output file is created.
  EXPECT_FALSE(Exists(dir / L"p.exe"));
  // Removed so that the next refusal can only come from the second name.
  DeleteFileW(odd.c_str());
  // The omega is a different case from the first name: a conversion to a Western code page with
  // best fit would turn it into a plain "O" without an error, and the file would be packed under a
  // wrong name.
  const std::wstring omega = dir / L"in\\payload_\x03A9.txt";
  ASSERT_TRUE(ryxpack::WriteWholeFile(omega.c_str(), Bytes{'x'}));
  build = RunRyxpack(L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " +
                         Quoted(dir / L"p.exe") + L" " + Quoted(dir / L"in"),
                     dir);
  EXPECT_EQ(build.exitCode, 1u);
  EXPECT_NE(build.output.find("payload_<U+03A9>.txt"), std::string::npos) << build.output;
  // Catches that silent replacement in the message too, which must show the code point.
  EXPECT_EQ(build.output.find("payload_O.txt"), std::string::npos) << build.output;
  EXPECT_FALSE(Exists(dir / L"p.exe"));
}

TEST(Ryxpack, HelpAndFilesThatCannotBeOpened) {
  ScratchDir dir;
  MakeInput(dir);
  // Asked-for help ends with 0, unlike the usage errors, which end with 2.
  for (const wchar_t* help : {L"help", L"--help", L"-h"}) {
    ToolRun run = RunRyxpack(help, dir);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output.rfind("usage: ryxpack COMMAND", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("exit codes:"), std::string::npos) << run.output;
  }
  // Each names the file as given and the system's reason.
  const std::string missing = support::Narrow(dir / L"nothere.exe");
  // Covers the places where a path can fail to open: the archive of info and verify, the stub, the
  // output file in a folder that does not exist, and the input. The messages stop at the colon
  // because the system's text behind it depends on the language of Windows.
  const struct {
    std::wstring args;
    std::string message;
  } cases[] = {
      {L"info " + Quoted(dir / L"nothere.exe"), "ryxpack info: cannot open " + missing + ": "},
      {L"verify " + Quoted(dir / L"nothere.exe"), "ryxpack verify: cannot open " + missing + ": "},
      {L"build --stub " + Quoted(dir / L"nothere.exe") + L" --out " + Quoted(dir / L"p.exe") +
           L" " + Quoted(dir / L"in"),
       "ryxpack build: cannot read the stub " + missing + ": "},
      {L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " +
           Quoted(dir / L"no-folder\\p.exe") + L" " + Quoted(dir / L"in"),
       "cannot create the output file " + support::Narrow(dir / L"no-folder\\p.exe") + ": "},
      {L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " + Quoted(dir / L"p.exe") + L" " +
           Quoted(dir / L"nothere"),
       "ryxpack build: cannot open the input " + support::Narrow(dir / L"nothere") + ": "},
  };
  for (const auto& c : cases) {
    ToolRun run = RunRyxpack(c.args, dir);
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    // The position is kept so that the error code is looked for behind this message and not
    // somewhere before it.
    const size_t at = run.output.find(c.message);
    ASSERT_NE(at, std::string::npos) << c.message << "\n" << run.output;
    // The system's text follows, with its code.
    EXPECT_NE(run.output.find("(error ", at), std::string::npos) << run.output;
  }
  // One check after the loop is enough, as the cases share the scratch folder and no build among
  // them may leave a package.
  EXPECT_FALSE(Exists(dir / L"p.exe"));
}

// Calls the library directly, without files or a console run: the names and contents are given as
// entries in memory, and each refusal is recognised by a part of its message.
TEST(Ryxpack, RefusesWhatTheStubCouldNotRead) {
  std::string error;
  Bytes out;
  struct Case {
    const char* what;
    std::vector<ryxpack::PackEntry> entries;
    const char* message;
  };
  // 65,536 is one more than the entry count field of a plain ZIP end record can hold. The names
  // are the numbers themselves, so no two are alike and only the count can be refused.
  std::vector<ryxpack::PackEntry> many(65536);
  for (size_t i = 0; i < many.size(); ++i) many[i].name = std::to_string(i);
  // Exactly the longest name allowed: "dir/" takes 4 of the 159 characters and the other 155 are
  // "n". One more character makes the refused case in the table.
  const std::string deep = "dir/" + std::string(ryxpack::kMaxInstallNameLength - 4, 'n');
  // In "tab\there" the "\t" is the tab itself, reported as U+0009. The bytes 0xC9 and 0xE9 are
  // upper-case and lower-case e acute in the Western code page, so the comparison must fold more
  // than ASCII. Device names count with an extension, a trailing dot or as a folder, but only as a
  // whole: CONSOLE.txt further down is accepted.
  const Case cases[] = {
      {"too many entries", many, "more than 65,535 entries"},
      {"climbing name", {Entry("a/../../x", "1")}, "would extract outside the folder"},
      {"drive name", {Entry("C:\\x", "1")}, "would extract outside the folder (it names a drive)"},
      {"stream name", {Entry("a:b.txt", "1")}, "entry name a:b.txt holds ':', which Windows"},
      {"wildcard", {Entry("why?.txt", "1")}, "entry name why?.txt holds '?', which Windows"},
      {"control character", {Entry("tab\there", "1")}, "holds <U+0009>"},
      {"rooted name", {Entry("/x", "1")}, "would extract outside the folder"},
      {"names differing in case",
       {Entry("Setup.xml", "1"), Entry("setup.XML", "2")},
       "differ only in letter case"},
      {"accented names differing in case",
       {Entry("\xC9t\xE9.txt", "1"), Entry("\xE9T\xC9.txt", "2")},
       "differ only in letter case"},
      {"folders differing in case",
       {Entry("Docs/a.txt", "1"), Entry("docs/A.TXT", "2")},
       "differ only in letter case"},
      {"device name", {Entry("CON", "1")}, "device name"},
      {"device name with extension", {Entry("sub/nul.txt", "1")}, "device name"},
      {"device folder", {Entry("Com1/readme.txt", "1")}, "device name"},
      {"device name with trailing dot", {Entry("aux.", "1")}, "device name"},
      {"name too long for the working folder",
       {Entry(deep + "x", "1")},
       "longer than 159 characters"},
      {"empty name", {Entry("", "1")}, "empty name"},
      {"empty component", {Entry("d//x", "1")}, "empty, \".\" or blank component"},
      {"dot component", {Entry("d/./x", "1")}, "empty, \".\" or blank component"},
      {"leading dot component", {Entry("./x", "1")}, "empty, \".\" or blank component"},
      {"blank component", {Entry("d/ /x", "1")}, "empty, \".\" or blank component"},
      {"data under a folder's name", {Entry("d/", "1")}, "data under a folder's name"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ryxpack::BuildPackage(c.entries, {}, &out, nullptr, &error)) << c.what;
    // The message decides whether the right rule refused the entry; several of these names come
    // close to breaking a second one.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  // Leaves 65,535 entries, the largest number allowed, so the limit is tested from both sides.
  many.pop_back();
  EXPECT_TRUE(ryxpack::BuildPackage(many, {}, &out, nullptr, &error)) << error;
  // Just within the working folder's budget; and past it when allowed.
  EXPECT_TRUE(ryxpack::BuildPackage({Entry(deep, "1"), Entry("CONSOLE.txt", "2")}, {}, &out,
                                    nullptr, &error))
      << error;
  // The same name of 160 characters that the table expects to be refused; only the option differs.
  ryxpack::PackOptions longNames;
  longNames.allowLongNames = true;
  EXPECT_TRUE(ryxpack::BuildPackage({Entry(deep + "x", "1")}, longNames, &out, nullptr, &error))
      << error;
}

// What follows the end record: the stub looks for the record within the last
// 65,535 bytes and takes the last signature there.
TEST(Ryxpack, RefusesATailTheStubCouldNotReadPast) {
  // The four bytes that open a ZIP end record, "PK" followed by 5 and 6.
  const Bytes sig = {0x50, 0x4B, 0x05, 0x06};
  struct Case {
    const char* what;
    size_t trailing;
    std::string comment;
    size_t signatureAt;  // where the signature goes into the trailing bytes, or npos
    bool built;
  };
  const size_t none = std::string::npos;
  // The end record is 22 bytes long, and 65,535 - 22 = 65,513 bytes may follow it. Comment and
  // trailing data share that room: 65,500 + 13 just fits, 65,500 + 14 does not. In the last case
  // "PK" ends the comment and 5, 6 begin the trailing data, so the signature appears only once the
  // two are joined.
  const Case cases[] = {
      {"longest trailing data", 65513, "", none, true},
      {"one byte more", 65514, "", none, false},
      {"comment and trailing data together", 65500, std::string(14, 'c'), none, false},
      {"comment and trailing data just fitting", 65500, std::string(13, 'c'), none, true},
      {"signature in the trailing data", 4000, "", 1000, false},
      {"signature at the very end", 4000, "", 3996, false},
      {"signature across comment and trailing data", 100, "PK", 0, false},
  };
  for (const Case& c : cases) {
    ryxpack::PackOptions options;
    options.stub = StubImage();
    options.comment = c.comment;
    // The filler 0x11 occurs nowhere in the signature, so a signature is present only where the
    // test puts one.
    options.trailing.assign(c.trailing, 0x11);
    if (c.signatureAt != none) {
      // With the comment "PK" only the second half of the signature is copied. The reference keeps
      // the temporary alive to the end of this block.
      const Bytes& part = c.comment == "PK" ? Bytes{0x05, 0x06} : sig;
      // The part must fit behind signatureAt: 3996 + 4 = 4000 reaches exactly the end of the
      // trailing data.
      std::copy(part.begin(), part.end(), options.trailing.begin() + c.signatureAt);
    }
    Bytes out;
    std::string error;
    EXPECT_EQ(ryxpack::BuildPackage({Entry("a.txt", "a")}, options, &out, nullptr, &error), c.built)
        << c.what << ": " << error;
    if (!c.built) {
      // There are two reasons for a refusal here, and the table tells them apart by whether a
      // signature was placed.
      EXPECT_NE(error.find(c.signatureAt == none ? "at most 65513" : "end record's signature"),
                std::string::npos)
          << c.what << ": " << error;
      continue;
    }
    // A package that was accepted must also open. This ties the builder's limit to what the reader
    // really finds, so changing one without the other shows up.
    ScratchDir dir;
    ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), out));
    ryxzip::ZIP_File archive;
    EXPECT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK) << c.what;
    EXPECT_EQ(archive.GetEntryCount(), 1u) << c.what;
  }
}

// The console program refuses before it writes: no package, and an older
// package of the same name stays as it was.
TEST(Ryxpack, BuildRefusesWithoutWritingAndExplains) {
  ScratchDir dir;
  MakeInput(dir);
  // One byte over the limit of 65,513.
  ryxpack::WriteWholeFile((dir / L"big.bin").c_str(), Bytes(65514, 0x22));
  Bytes marked(3000, 0x22);
  // Places the signature in the middle of filler bytes; the file itself is far below the size
  // limit.
  marked[1500] = 0x50, marked[1501] = 0x4B, marked[1502] = 0x05, marked[1503] = 0x06;
  ryxpack::WriteWholeFile((dir / L"marked.bin").c_str(), marked);
  // Three bytes that no package could consist of, so a file touched by the builder is easy to
  // tell.
  ryxpack::WriteWholeFile((dir / L"old.exe").c_str(), Bytes{'o', 'l', 'd'});
  CreateDirectoryW((dir / L"upper").c_str(), nullptr);
  // The two files need separate folders, since Windows would normally take the names for one and
  // the same file within a folder. Named one by one they lose their folders, and the clash arises
  // in the package.
  ryxpack::WriteWholeFile((dir / L"upper\\\u00C9.txt").c_str(), Bytes{'1'});
  CreateDirectoryW((dir / L"lower").c_str(), nullptr);
  ryxpack::WriteWholeFile((dir / L"lower\\\u00E9.txt").c_str(), Bytes{'2'});
  std::wstring start =
      L"build --stub " + Quoted(dir / L"stub.exe") + L" --out " + Quoted(dir / L"old.exe") + L" ";
  const struct {
    const char* what;
    std::wstring args;
    const char* message;
  } cases[] = {
      {"append too long", L"--append " + Quoted(dir / L"big.bin") + L" " + Quoted(dir / L"in"),
       "at most 65513"},
      {"append holding the signature",
       L"--append " + Quoted(dir / L"marked.bin") + L" " + Quoted(dir / L"in"),
       "end record's signature"},
      {"names differing in case",
       Quoted(dir / L"upper\\\u00C9.txt") + L" " + Quoted(dir / L"lower\\\u00E9.txt"),
       "differ only in letter case"},
  };
  for (const auto& c : cases) {
    ToolRun build = RunRyxpack(start + c.args, dir);
    EXPECT_EQ(build.exitCode, 1u) << c.what << ": " << build.output;
    EXPECT_NE(build.output.find(c.message), std::string::npos) << c.what << ": " << build.output;
    // Looked at after each case, as the same old.exe is the output of all three runs.
    EXPECT_TRUE(ReadText(dir / L"old.exe") == "old") << c.what;
  }
}

// The stub reads a signed file's archive from the bytes before its
// certificate table alone: an archive built after a signed stub image would
// never be found, so the builder takes none.
TEST(Ryxpack, RefusesASignedStubImage) {
  ScratchDir dir;
  MakeInput(dir);
  // A PE image without a certificate table. It is accepted first, so that the later refusal can
  // only be due to the table.
  Bytes image = certfixture::PeImage();
  Bytes out;
  std::string error;
  ryxpack::PackOptions options;
  options.stub = image;
  EXPECT_TRUE(ryxpack::BuildPackage({Entry("a.txt", "1")}, options, &out, nullptr, &error))
      << error;
  // Changes the image in place by adding a table of 300 bytes, so the stub option is set again
  // afterwards.
  certfixture::AppendTable(image, Bytes(300, 0x30));
  options.stub = image;
  EXPECT_FALSE(ryxpack::BuildPackage({Entry("a.txt", "1")}, options, &out, nullptr, &error));
  EXPECT_NE(error.find("stub image is signed"), std::string::npos) << error;

  // The same through the console program, which also has to say what to do instead: sign the
  // finished package.
  ryxpack::WriteWholeFile((dir / L"signed.exe").c_str(), image);
  ryxpack::WriteWholeFile((dir / L"old.exe").c_str(), Bytes{'o', 'l', 'd'});
  ToolRun build = RunRyxpack(L"build --stub " + Quoted(dir / L"signed.exe") + L" --out " +
                                 Quoted(dir / L"old.exe") + L" " + Quoted(dir / L"in"),
                             dir);
  EXPECT_EQ(build.exitCode, 1u) << build.output;
  EXPECT_NE(build.output.find("sign the package"), std::string::npos) << build.output;
  // The existing output file is left alone, just as with the other refusals.
  EXPECT_EQ(ReadText(dir / L"old.exe"), "old");
}

TEST(Ryxpack, LongNamesAreRefusedUnlessAllowedWithAWarning) {
  ScratchDir dir;
  MakeInput(dir);
  // The scratch folder's own path counts nowhere: only the name inside the
  // package, which here is 160 characters.
  std::wstring leaf(160 - 4, L'n');
  // 156 letters and ".txt" make 160 characters, one more than the 159 allowed.
  leaf += L".txt";
  CreateDirectoryW((dir / L"long").c_str(), nullptr);
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / (L"long\\" + leaf)).c_str(), Bytes{'x'}));
  // Shared by both runs, so --allow-long-names is the only difference between refusal and success.
  std::wstring args = L"--stub " + Quoted(dir / L"stub.exe") + L" --out " + Quoted(dir / L"p.exe") +
                      L" " + Quoted(dir / L"long");
  ToolRun refused = RunRyxpack(L"build " + args, dir);
  EXPECT_EQ(refused.exitCode, 1u) << refused.output;
  EXPECT_NE(refused.output.find("longer than 159 characters"), std::string::npos) << refused.output;
  // Checked before the second run, which writes to this very path.
  EXPECT_FALSE(Exists(dir / L"p.exe"));
  ToolRun allowed = RunRyxpack(L"build --allow-long-names " + args, dir);
  // For build a warning does not change the exit code, while verify further down returns 2 for the
  // same name.
  EXPECT_EQ(allowed.exitCode, 0u) << allowed.output;
  EXPECT_NE(allowed.output.find("warning: " + std::string(leaf.begin(), leaf.end()) +
                                " is longer than 159"),
            std::string::npos)
      << allowed.output;
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(archive.GetEntryCount(), 1u);
  // Closed so that the program started next does not meet a file still open in this test.
  archive.Close();
  // verify reads it back whole and warns: only warnings exit with 2.
  ToolRun verify = RunRyxpack(L"verify " + Quoted(dir / L"p.exe"), dir);
  EXPECT_EQ(verify.exitCode, 2u) << verify.output;
  EXPECT_NE(verify.output.find("warning: " + std::string(leaf.begin(), leaf.end()) +
                               " is longer than 159"),
            std::string::npos)
      << verify.output;
  // The long name is a warning and not a failed entry: its data is read back correctly, so the
  // count of failures stays at 0.
  EXPECT_NE(verify.output.find("1 entries, 0 failed"), std::string::npos) << verify.output;
}

TEST(Ryxpack, RefusesAFilePastFourGiB) {
  ScratchDir dir;
  // A sparse file: its size is all that matters, nothing is written.
  HANDLE file = CreateFileW((dir / L"huge.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  // 4 GiB plus 1 byte, that is 4,294,967,297. Cut to 32 bits this would be 1, so a size kept in
  // too small a type would pass as a tiny file.
  size.QuadPart = 0x100000001ll;
  DWORD ignored = 0;
  // Marked sparse before the length is set, so that the extended range takes no disk space.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  // SetEndOfFile ends the file at the current position, so the pointer has to be moved first.
  ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  // The file was opened without sharing, so it cannot be opened again until this handle is closed.
  CloseHandle(file);
  std::vector<ryxpack::PackEntry> entries;
  std::string error;
  // The size is refused while the entries are collected, before any package is begun.
  EXPECT_FALSE(ryxpack::CollectEntries({dir / L"huge.bin"}, {}, &entries, &error));
  EXPECT_NE(error.find("larger than 4 GiB"), std::string::npos) << error;
}

// Entries are deflated ahead on worker threads; the package still holds
// each entry's own data in archive order, whether a worker made it in
// memory or the writer streamed it (a file past the workers' limit).
TEST(Ryxpack, EntriesDeflatedAheadHoldTheirOwnData) {
  // Entries finish on the workers in no fixed order, so each one gets a length and a pattern of
  // its own: 1,000 bytes for the first, 1,000 + 59 * 997 = 59,823 for the last. Data put under the
  // wrong entry cannot match.
  ScratchDir dir;
  std::vector<ryxpack::PackEntry> entries;
  std::vector<Bytes> contents;
  for (int i = 0; i < 60; ++i) {
    Bytes content(static_cast<size_t>(1000 + i * 997));
    // The factor i + 3 makes the byte pattern depend on the entry, and the shifted part keeps it
    // from repeating every 256 bytes.
    for (size_t b = 0; b < content.size(); ++b)
      content[b] = static_cast<unsigned char>((b * (i + 3)) ^ (b >> 7));
    char name[16];
    // Two digits keep the order of the names equal to the order of creation, which the comparison
    // by index at the end relies on.
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    // Every fifth entry is stored and the others are deflated, so both ways are mixed among the
    // workers. Entry 20, the large one, falls on a stored entry.
    ryxpack::PackEntry e = Entry(name, "", i % 5 == 0 ? 0 : 8);
    if (i == 20) {  // past the limit, from a file: streamed by the writer
      // 4096 bytes past the limit, so the workers leave this entry to the writer while its
      // neighbours are prepared ahead.
      content.assign(ryxpack::EntryAhead::kAheadLimit + 4096, static_cast<unsigned char>(i));
      ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"big.bin").c_str(), content));
      // Only the path is set; the data stays empty, and the content has to come from the file.
      e.source = dir / L"big.bin";
    } else {
      e.data = content;
    }
    entries.push_back(std::move(e));
    contents.push_back(std::move(content));
  }
  MakePackage(dir / L"p.exe", entries);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // Asserted because the loop below uses the same index for the archive and for contents.
  ASSERT_EQ(archive.GetEntryCount(), contents.size());
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* e = archive.GetEntry(i);
    Bytes got(e->uncompressedSize);
    ASSERT_EQ(e->ExtractToMemory(got.data(), e->uncompressedSize), ryxzip::ZIP_OK) << e->name;
    EXPECT_TRUE(got == contents[i]) << e->name;
  }
}

// Workers may meet a later unreadable file first; the failure reported is
// that of the first one in archive order, and no package is left.
TEST(Ryxpack, ReportsTheFirstUnreadableEntryInArchiveOrder) {
  ScratchDir dir;
  std::vector<ryxpack::PackEntry> entries;
  // Enough entries, each of 20,000 bytes, for the workers to be busy with several at once.
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "e%02d.txt", i);
    entries.push_back(Entry(name, std::string(20000, static_cast<char>('a' + i % 26))));
  }
  // The two entries lose their data and point to files that were never written. Entry 6 is the one
  // to be reported, although a worker may come across entry 31 sooner.
  entries[31].data.clear();
  entries[31].source = dir / L"missing-31.txt";
  entries[6].data.clear();
  entries[6].source = dir / L"missing-6.txt";
  ryxpack::PackOptions options;
  options.stub = StubImage();
  std::string error;
  EXPECT_FALSE(
      ryxpack::BuildPackageFile(entries, options, (dir / L"p.exe").c_str(), nullptr, &error));
  // "missing-6.txt" is not part of "missing-31.txt", so finding it proves that the earlier entry
  // was named.
  EXPECT_NE(error.find("missing-6.txt"), std::string::npos) << error;
  // The failure comes up while the package is being made, and still no file may remain at the
  // output path.
  EXPECT_FALSE(Exists(dir / L"p.exe"));
}

}  // namespace
