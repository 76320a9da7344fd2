// The package builder's definition commands, run as the real ryxpack.exe:
// build --encrypt-config, then the stub's loader on the result; info on
// sample packages.
#include <gtest/gtest.h>

#include <string>

#include "definition/package_fixture.h"
#include "definition/ryxpkg.h"

namespace {

// Runs ryxpack.exe on inputs written to a FixtureFolder and judges it by exit code and printed
// text. The encryption tests lay out a stub and a folder "in", build pkg.exe from them through
// BuildEncrypted, then read the result twice: StoredEntry takes the raw bytes from the archive,
// and RyxPkg loads the same package and hands back the configuration data. The info tests skip the
// build command and make their packages with WritePackage, so they can hold states to be reported:
// missing files, other versions, broken XML, a false size. In the info tests exit code 2 stands
// for warnings alone and 1 for an error.
const char* const kEncryptedData = R"(<?xml version="1.0"?>
<ryx_pkg_data>
  <configuration>
    <configui><filename lang="en">cfgui.exe</filename></configui>
    <config_file><filename encrypt="1">site.ini</filename></config_file>
  </configuration>
</ryx_pkg_data>
)";

// What a definition needs to be built: an install command naming a file of
// the package.
const std::string kInstall =
    "<installation><install><command>setup.exe</command></install></installation>";

// Failures come back as text in angle brackets instead of stopping the test. The caller checks the
// result for hex digits only, so a "<no entry>" fails that check and is printed as the reason.
std::string StoredEntry(const std::wstring& package, const wchar_t* name) {
  ryxzip::ZIP_File archive;
  if (archive.Open(package.c_str(), true) != ryxzip::ZIP_OK) return "<no archive>";
  const ryxzip::ZIP_FileEntry* entry = archive.FindEntry(name);
  if (!entry) return "<no entry>";
  // The buffer takes its size from the entry. An entry of 0 bytes skips the extraction and gives
  // an empty string, which is the right answer for the empty configuration file.
  std::string bytes(entry->uncompressedSize, '\0');
  if (!bytes.empty() &&
      entry->ExtractToMemory(bytes.data(), entry->uncompressedSize) != ryxzip::ZIP_OK)
    return "<not extractable>";
  return bytes;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// ryxpack build --encrypt-config over the folder "in" into pkg.exe.
ProgramRun BuildEncrypted(const FixtureFolder& folder, std::wstring* package) {
  // The caller must have written stub.bin and the folder "in" before this runs. The package path
  // is set before the program starts, so it is valid for a check even when the build is refused.
  const std::wstring stub = folder.Path() + L"\\stub.bin";
  *package = folder.Path() + L"\\pkg.exe";
  // The stub and the package lie beside "in", not inside it, so neither becomes an entry of the
  // package.
  return RunSibling(L"ryxpack.exe",
                    L"build --stub " + Quoted(stub) + L" --out " + Quoted(*package) +
                        L" --encrypt-config " + Quoted(folder.Path() + L"\\in"),
                    folder);
}

// Follows one configuration file through the build and back. With "[site]\r\nname=x", 14 bytes
// plus 2 blanks make 16, stored as 32 hex digits, and loading gives the 16 bytes with the two
// blanks still at the end.
TEST(RyxpackEncryptConfig, LoadingGivesBackTheBytesPlusBlankFill) {
  // The fills show blocks of 8 bytes: 16 bytes need no fill and get no extra block, 3 bytes get 5,
  // and an empty file stays empty. The third content is built with an explicit length because a
  // plain literal would end at its NUL and lose the "b".
  const struct {
    std::string content;
    size_t fill;
  } cases[] = {
      {"[site]\r\nname=x", 2},  // 14 bytes: two blanks complete the block
      {"exactly sixteen!", 0},
      {std::string("a\0b", 3), 5},
      {"", 0},
  };
  for (const auto& c : cases) {
    FixtureFolder folder;
    folder.WriteFile(L"stub.bin", support::GuiImageStandIn());
    // The filename text is what the key is made from, so the message expected below quotes
    // "pkg.exe". The install command is there because a build wants one, and it names the
    // setup.exe written two lines on.
    folder.WriteFile(L"in\\pkg.xml", Definition("<filename>pkg.exe</filename>" + kInstall));
    folder.WriteFile(L"in\\ryx_data.xml", kEncryptedData);
    folder.WriteFile(L"in\\setup.exe", "MZ");
    folder.WriteFile(L"in\\site.ini", c.content);
    std::wstring package;
    const ProgramRun run = BuildEncrypted(folder, &package);
    // The output is worth reading only after a successful build, so a failure ends the test here
    // and prints what the program said.
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("encrypted site.ini: " + std::to_string(c.content.size()) +
                              " bytes, " + std::to_string(c.fill) +
                              " blank(s) of fill, key from filename \"pkg.exe\""),
              std::string::npos)
        << run.output;

    // Looks at the entry as it lies in the archive, before any decryption: two upper-case hex
    // digits for each byte of content and fill.
    const std::string stored = StoredEntry(package, L"site.ini");
    EXPECT_EQ(stored.size(), (c.content.size() + c.fill) * 2);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;

    RyxPkg pkg;
    // LoadByName has to succeed before ConfigBytes has anything to return, hence the assertion.
    ASSERT_TRUE(pkg.LoadByName(package.c_str(), L"en"));
    // The original length is not restored: "a", NUL, "b" comes back as those 3 bytes followed by 5
    // blanks. Whoever reads the configuration has to accept trailing blanks.
    EXPECT_EQ(ConfigBytes(pkg), c.content + std::string(c.fill, ' '));
  }
}

// Each case takes away one thing the encryption depends on: the package data, the mark, the file's
// name or the key text. The mark must be exactly "1", so encrypt="yes" counts as not marked.
TEST(RyxpackEncryptConfig, RefusesWhatTheStubCouldNotDecrypt) {
  const struct {
    const char* title;
    const char* data;  // ryx_data.xml, or none
    std::string definition;
    const char* message;
  } cases[] = {
      {"no package data", nullptr, Definition("<filename>pkg.exe</filename>"),
       "the package has no ryx_data.xml"},
      {"not marked encrypted",
       "<ryx_pkg_data><configuration><config_file><filename encrypt=\"yes\">site.ini</filename>"
       "</config_file></configuration></ryx_pkg_data>",
       Definition("<filename>pkg.exe</filename>"),
       "must mark the configuration file encrypt=\"1\""},
      {"no configuration file named", "<ryx_pkg_data/>", Definition("<filename>pkg.exe</filename>"),
       "names no configuration file"},
      {"no key text", kEncryptedData, Definition("<version value=\"1\"/>"), "has no filename text"},
  };
  // A fresh folder for each case keeps a package of one case from being taken for the output of
  // the next.
  for (const auto& c : cases) {
    FixtureFolder folder;
    folder.WriteFile(L"stub.bin", support::GuiImageStandIn());
    folder.WriteFile(L"in\\pkg.xml", c.definition);
    // A null data pointer means that ryx_data.xml is left out altogether, which differs from the
    // "<ryx_pkg_data/>" case, where it is there but names nothing.
    if (c.data) folder.WriteFile(L"in\\ryx_data.xml", c.data);
    folder.WriteFile(L"in\\site.ini", "x=1");
    std::wstring package;
    const ProgramRun run = BuildEncrypted(folder, &package);
    EXPECT_EQ(run.exitCode, 1u) << c.title;
    // Only the one message is searched for. These definitions carry no install command either, so
    // the output may hold more than the expected text.
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.title << ": " << run.output;
    // GetFileAttributesW gives INVALID_FILE_ATTRIBUTES when the path does not exist, so this
    // checks that no package was left behind.
    EXPECT_EQ(GetFileAttributesW(package.c_str()), INVALID_FILE_ATTRIBUTES) << c.title;
  }
}

// Made so that the printed form shows the special cases: a name in two languages but a description
// in "en" alone, and a CDATA text of two lines with a line break before it. The expected output
// repeats the "en" description for "ja", drops the leading break and indents the second line.
const char* const kSampleDefinition = R"(
  <filename>sample.exe</filename>
  <name>
    <name_xlate lang="en">Sample Driver</name_xlate>
    <name_xlate lang="ja">Sample JA</name_xlate>
  </name>
  <version value="1.2.3"/>
  <description><description_xlate lang="en">
<![CDATA[Two
lines]]>
  </description_xlate></description>
  <installation><install><command>setup.exe</command><command_params>-s -q</command_params></install></installation>
  <sw_keys><sw_keys_and><sw_key name="SAMPLE"><sw_key_expectedpath>C:\Sample</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>
)";

// Holds one or more of each kind of package data that info prints. The "ja" licence names a file
// the test leaves out of the archive, which accounts for the single warning.
const char* const kSampleData = R"(<ryx_pkg_data>
  <settings><value name="LARGE_WINDOW" value="1"/><value name="DISABLE_VIEW_CONTENTS" value="0"/></settings>
  <installation><install>
    <commandline_arg_map><map source="/s" dest="-silent"/></commandline_arg_map>
    <returncode_map><map source="3010" dest="2"/><map source="1641" dest="2"/></returncode_map>
  </install></installation>
  <configuration>
    <configui><filename lang="en">cfgui.exe</filename></configui>
    <config_file><filename encrypt="0">site.ini</filename></config_file>
  </configuration>
  <virtualization allow="1"/>
  <license><filename lang="en">license_en.txt</filename><filename lang="ja">license_ja.txt</filename></license>
</ryx_pkg_data>)";

// Compares the whole output, not pieces of it, so a changed word, an added line or another order
// of lines fails here. Update the text below together with the program's output.
TEST(RyxpackInfo, PrintsWhatTheStubWillRead) {
  FixtureFolder folder;
  const std::wstring package = folder.WritePackage(
      L"sample.exe",
      {TextEntry("sample.xml", Definition(kSampleDefinition)),
       TextEntry("ryx_data.xml", kSampleData), TextEntry("setup.exe", "MZ"),
       TextEntry("site.ini", "x=1\r\n"), TextEntry("license_en.txt", std::string(1000, 'L'))});
  const ProgramRun run = RunSibling(L"ryxpack.exe", L"info " + Quoted(package), folder);
  // The warning is the missing licence file. Everything else named by the two XML entries is in
  // the archive, except cfgui.exe, about which nothing is printed.
  EXPECT_EQ(run.exitCode, 2u);  // only warnings
  // Narrows the path one character at a time, which gives the printed form for a path of plain
  // ASCII characters.
  std::string path(package.begin(), package.end());
  EXPECT_EQ(run.output, "package: " + path +
                            "\n"
                            "definition: sample.xml (by the package's name)\n"
                            "file name: sample.exe\n"
                            "version: 1.2.3\n"
                            "name [en]: Sample Driver\n"
                            "description [en]: Two\n"
                            "  lines\n"
                            "name [ja]: Sample JA\n"
                            "description [ja]: Two\n"
                            "  lines\n"
                            "install command: setup.exe\n"
                            "install parameters: -s -q\n"
                            "software key: SAMPLE\n"
                            "expected path: C:\\Sample\n"
                            "package data: ryx_data.xml\n"
                            "setting LARGE_WINDOW = 1\n"
                            "setting DISABLE_VIEW_CONTENTS = 0\n"
                            "argument map: /s -> -silent\n"
                            "return code map: 3010 -> 2\n"
                            "return code map: 1641 -> 2\n"
                            "configuration UI [en]: cfgui.exe\n"
                            "configuration file: site.ini (plain)\n"
                            "configuration data: 5 bytes\n"
                            "virtualization allowed: yes\n"
                            "license [en]: license_en.txt (1000 bytes)\n"
                            "license [ja]: license_ja.txt\n"
                            "warning: license file \"license_ja.txt\" is not in the archive\n"
                            "1 warning(s)\n");
}

// Three packages, each further from what the stub wants: a definition under another name, one of
// another version, and none at all. All three end with 2, as a warning is no error.
TEST(RyxpackInfo, WarnsAboutWhatTheStubWouldNotFind) {
  FixtureFolder folder;
  // The package is renamed.exe but its definition is sample.xml, so the lookup by name finds
  // nothing and the scan has to find it. The body has a "zh-cn" name, no "en" texts, and names two
  // files that the archive lacks: four warnings.
  const std::wstring renamed = folder.WritePackage(
      L"renamed.exe",
      {TextEntry("sample.xml",
                 Definition(
                     "<name><name_xlate lang=\"zh-cn\">Z</name_xlate></name>"
                     "<installation><install><command>setup.exe</command></install></installation>",
                     "2.0.1.0")),
       TextEntry("ryx_data.xml",
                 "<ryx_pkg_data><configuration><config_file><filename>cfg.ini</filename>"
                 "</config_file></configuration></ryx_pkg_data>")});
  const ProgramRun run = RunSibling(L"ryxpack.exe", L"info " + Quoted(renamed), folder);
  EXPECT_EQ(run.exitCode, 2u);
  // The order of these lines does not matter here. The count "4 warning(s)" is what rules out a
  // fifth warning that the list does not mention.
  for (const char* expected : {
           "definition: sample.xml (found by the scan)\n",
           "name [zh-cn]: Z (never shown)\n",
           "warning: language \"zh-cn\" is never chosen",
           "warning: no \"en\" texts",
           "warning: install command \"setup.exe\" is not in the archive\n",
           "warning: configuration file \"cfg.ini\" is not in the archive\n",
           "4 warning(s)\n",
       })
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;

  const std::wstring oldFormat = folder.WritePackage(
      L"old.exe", {TextEntry("old.xml", Definition("<filename>old.exe</filename>", "2.0.0.9"))});
  const ProgramRun old = RunSibling(L"ryxpack.exe", L"info " + Quoted(oldFormat), folder);
  EXPECT_EQ(old.exitCode, 2u);
  for (const char* expected :
       {"definition: old.xml (by the package's name)\n",
        "warning: no definition with version \"2.0.1.0\"",
        "warning: no install command: the package cannot be installed\n", "package data: none\n"})
    EXPECT_NE(old.output.find(expected), std::string::npos) << expected << "\n" << old.output;

  // An archive without any XML entry: there is no definition to print.
  const std::wstring none = folder.WritePackage(L"none.exe", {TextEntry("readme.txt", "x")});
  const ProgramRun missing = RunSibling(L"ryxpack.exe", L"info " + Quoted(none), folder);
  EXPECT_EQ(missing.exitCode, 2u);  // an extract-only package: a warning, no error
  EXPECT_NE(missing.output.find("warning: no definition the stub can load"), std::string::npos)
      << missing.output;
}

// XML the stub cannot read is an error (exit 1) that names entry, line and
// column, whether it is the definition or the package data.
TEST(RyxpackInfo, NamesTheLineAndColumnOfXmlItCannotRead) {
  // Columns count from 1 and point at the name in the closing tag, behind its "</". In the second
  // line of the package data, "<settings>" fills columns 1 to 10 and "</" 11 and 12, which gives
  // 2:13.
  const struct {
    const char* title;
    std::string definition;
    const char* data;  // ryx_data.xml, or none
    const char* message;
  } cases[] = {
      {"definition", "<ryx_package version=\"2.0.1.0\">\n  <name>\n</ryx_package>", nullptr,
       "ryxpack info: sample.xml:3:3: not well-formed XML (mismatched tag): the stub does not "
       "load it"},
      {"package data", Definition(kSampleDefinition), "<ryx_pkg_data>\n<settings></ryx_pkg_data>",
       "ryxpack info: ryx_data.xml:2:13: not well-formed XML (mismatched tag): the stub ignores "
       "it"},
  };
  for (const auto& c : cases) {
    FixtureFolder folder;
    // setup.exe is packed in both cases, so the install command of the intact definition is
    // satisfied and the broken XML stands out as the error.
    std::vector<ryxpack::PackEntry> entries = {TextEntry("sample.xml", c.definition),
                                               TextEntry("setup.exe", "MZ")};
    if (c.data) entries.push_back(TextEntry("ryx_data.xml", c.data));
    const std::wstring package = folder.WritePackage(L"sample.exe", std::move(entries));
    const ProgramRun run = RunSibling(L"ryxpack.exe", L"info " + Quoted(package), folder);
    EXPECT_EQ(run.exitCode, 1u) << c.title << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.title << ": " << run.output;
  }
}

// A package data entry that claims 3 GiB over about 3.2 MB of deflated
// noise (within deflate's bound, so the archive opens): info cannot hold it
// and says so, and ends with 1 rather than an abort.
TEST(RyxpackInfo, AClaimTooBigForMemoryIsAnErrorNotAnAbort) {
  // The real data stays small while the claimed size is 3221225472 bytes, so the failure comes
  // from the claim, not from the size of the test's own package.
  FixtureFolder folder;
  // Deflate can expand at most about 1032 to 1. 3,200,000 bytes times 1032 is about 3.30 billion,
  // just above the 3.22 billion claimed, so a much shorter noise would make the claim impossible.
  std::string noise(3200000, '\0');
  uint32_t seed = 7;
  // A pseudo-random sequence from a fixed seed: the same bytes on each run, and nothing for
  // deflate to shorten. The unsigned multiplication wraps at 32 bits, which is well defined.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  ryxpack::PackEntry data = TextEntry("ryx_data.xml", noise);
  // Overrides the size recorded for the entry; its data remains the 3,200,000 bytes of noise.
  data.uncompressedSize = 0xC0000000u;
  const std::wstring package = folder.WritePackage(
      L"sample.exe",
      {TextEntry("sample.xml", Definition(kSampleDefinition)), data, TextEntry("setup.exe", "MZ")});
  ASSERT_FALSE(package.empty());
  const ProgramRun run = RunSibling(L"ryxpack.exe", L"info " + Quoted(package), folder);
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  EXPECT_NE(
      run.output.find(
          "ryxpack info: ryx_data.xml claims 3221225472 bytes, more than can be read into memory"),
      std::string::npos)
      << run.output;
  // The definition is still printed: the error about the package data does not cost the user the
  // rest of the report.
  EXPECT_NE(run.output.find("definition: sample.xml (by the package's name)\n"), std::string::npos)
      << run.output;
}

}  // namespace
