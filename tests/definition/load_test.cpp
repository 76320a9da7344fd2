// Loading a definition by name and by the archive scan, with the package
// data and the (possibly encrypted) configuration data.
#include <gtest/gtest.h>

#include <string>

#include "definition/des_crypt.h"
#include "definition/ryxpkg.h"
#include "package_fixture.h"

namespace {

// The filename has a second use: it is the key text for encrypted configuration data, so the tests
// that encrypt use "pkg.exe" too.
const std::string kDefinition = Definition("<filename>pkg.exe</filename><version value=\"3.1\"/>");

// Package data that names the entry holding the configuration; encrypt="1" marks that entry as
// hexadecimal cipher text.
std::string ConfigData(const std::string& fileName, bool encrypted) {
  return PackageData("<configuration><config_file><filename encrypt=\"" +
                     std::string(encrypted ? "1" : "0") + "\">" + fileName +
                     "</filename></config_file></configuration>");
}

// keyText must equal the definition's filename, or the load decrypts with another key. Lengths
// that are no multiple of 8 come back with blank fill.
std::string EncryptFor(const char* keyText, const std::string& bytes) {
  return EncryptHex(MakeKey(keyText), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    bytes.size());
}

TEST(RyxPkgLoad, ByNameIgnoresCaseOfTheEntry) {
  FixtureFolder folder;
  // The entry looked for takes its name from the package file: pkg.exe leads to pkg.xml, which
  // matches PKG.XML.
  const std::wstring path = folder.WritePackage(L"pkg.exe", {TextEntry("PKG.XML", kDefinition)});
  RyxPkg pkg;
  ASSERT_TRUE(pkg.LoadByName(path.c_str(), L"en"));
  EXPECT_STREQ(pkg.GetVersion(), L"3.1");
  EXPECT_EQ(std::wstring(pkg.GetPackagePath()), path);
  // The loaded entry keeps the archive's spelling: that is the extracted file.
  EXPECT_STREQ(pkg.GetDefinitionEntry(), L"PKG.XML");
}

// The entry the definition came from is remembered only by a load that
// succeeded, and forgotten by Reset.
TEST(RyxPkgLoad, RemembersTheLoadedEntry) {
  FixtureFolder folder;
  const std::wstring path = folder.WritePackage(
      L"pkg.exe", {TextEntry("first.xml", kDefinition), TextEntry("sub/second.xml", kDefinition)});
  RyxPkg pkg;
  EXPECT_STREQ(pkg.GetDefinitionEntry(), L"");
  // The entry is asked for with its folder and in other letter case; the name remembered is the
  // archive's own.
  ASSERT_TRUE(pkg.Load(path.c_str(), L"SUB/Second.xml", L"en"));
  EXPECT_STREQ(pkg.GetDefinitionEntry(), L"sub/second.xml");
  EXPECT_FALSE(pkg.Load(path.c_str(), L"missing.xml", L"en"));
  EXPECT_STREQ(pkg.GetDefinitionEntry(), L"");  // the failed load began with a reset
  ASSERT_TRUE(pkg.Load(path.c_str(), L"first.xml", L"en"));
  EXPECT_STREQ(pkg.GetDefinitionEntry(), L"first.xml");
  pkg.Reset();
  EXPECT_STREQ(pkg.GetDefinitionEntry(), L"");
}

// By name, the entry's name is enough to be accepted. The load succeeds on a foreign document, and
// the accessors then find nothing, since their paths start at the proper document element.
TEST(RyxPkgLoad, ByNameChecksNeitherVersionNorDocumentElement) {
  FixtureFolder folder;
  const std::wstring path = folder.WritePackage(
      L"pkg.exe", {TextEntry("pkg.xml", "<other><filename>x</filename></other>")});
  RyxPkg pkg;
  ASSERT_TRUE(pkg.LoadByName(path.c_str(), L"en"));
  EXPECT_EQ(pkg.GetFileName(), nullptr);
}

// The two-step way to open a package whose file was renamed: the load by name fails because no
// entry is called "pkg (1).xml", the scan then finds the definition by its content, and Load takes
// the name the scan wrote.
TEST(RyxPkgLoad, ARenamedProgramIsFoundByTheScan) {
  FixtureFolder folder;
  const std::wstring path = folder.WritePackage(
      L"pkg (1).exe",
      {TextEntry("ryx_data.xml", PackageData("")), TextEntry("notes.xml", "<notes/>"),
       TextEntry("sub/Pkg.Xml", kDefinition), TextEntry("readme.txt", "x")});
  RyxPkg pkg;
  ASSERT_FALSE(pkg.LoadByName(path.c_str(), L"en"));

  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open(path.c_str(), true), ryxzip::ZIP_OK);
  wchar_t name[MAX_PATH] = L"untouched";
  ASSERT_TRUE(LocateDefinitionEntry(archive, name, MAX_PATH));
  EXPECT_STREQ(name, L"sub/Pkg.Xml");
  // Without a buffer the scan just answers whether there is a definition.
  EXPECT_TRUE(LocateDefinitionEntry(archive, nullptr, 0));
  ASSERT_TRUE(pkg.Load(path.c_str(), name, L"en"));
  EXPECT_STREQ(pkg.GetFileName(), L"pkg.exe");
}

TEST(RyxPkgLoad, TheScanAcceptsOnlyVersion2010) {
  const struct {
    const char* version;
    bool found;
  } cases[] = {
      {"2.0.1.0", true}, {"2.0.1.1", false},  {"2.0.0.0", false}, {"3.0.1.0", false},
      {"2.0.1", false},  {"2.0.1.0 ", false}, {"", false},
  };
  for (const auto& c : cases) {
    FixtureFolder folder;
    const std::wstring path =
        folder.WritePackage(L"x.exe", {TextEntry("def.xml", Definition("", c.version))});
    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open(path.c_str(), true), ryxzip::ZIP_OK);
    EXPECT_EQ(LocateDefinitionEntry(archive, nullptr, 0), c.found) << c.version;
  }
}

TEST(RyxPkgLoad, TheScanPassesOverOtherDocuments) {
  FixtureFolder folder;
  // Each entry fails for a reason of its own: ryx_data.xml is package data, other.xml has the
  // right version on another element, broken.xml never closes its element, and the last two hold a
  // good definition under names that do not end in ".xml".
  const std::wstring path = folder.WritePackage(
      L"x.exe", {TextEntry("ryx_data.xml", PackageData("<settings/>")),
                 TextEntry("other.xml", "<catalog version=\"2.0.1.0\"/>"),
                 TextEntry("broken.xml", "<ryx_package version=\"2.0.1.0\">"),
                 TextEntry("def.xml.txt", kDefinition), TextEntry("defxml", kDefinition)});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open(path.c_str(), true), ryxzip::ZIP_OK);
  wchar_t name[MAX_PATH] = L"untouched";
  EXPECT_FALSE(LocateDefinitionEntry(archive, name, MAX_PATH));
  // On failure the caller's buffer is left as it was, not emptied.
  EXPECT_STREQ(name, L"untouched");
}

TEST(RyxPkgLoad, TheScanTakesAnEntryWithABadCrcThatLoadRefuses) {
  ryxpack::PackEntry badCrc = TextEntry("a.xml", kDefinition);
  // Stored in place of the true checksum, while the data itself stays intact.
  badCrc.crc = 0x12345678;
  FixtureFolder folder;
  const std::wstring path = folder.WritePackage(L"x.exe", {badCrc});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open(path.c_str(), true), ryxzip::ZIP_OK);
  wchar_t name[MAX_PATH] = L"";
  ASSERT_TRUE(LocateDefinitionEntry(archive, name, MAX_PATH));
  EXPECT_STREQ(name, L"a.xml");  // inflates completely; the CRC verdict is not consulted
  RyxPkg pkg;
  // A name from the scan is therefore no promise that the load will succeed.
  EXPECT_FALSE(pkg.Load(path.c_str(), name, L"en"));
}

// The capacity decides which definition is found. With MAX_PATH the first entry wins; with 6
// characters its 15 and the NUL do not fit, and the scan goes on to the next definition instead of
// cutting the name.
TEST(RyxPkgLoad, TheScanPassesOverANameThatDoesNotFitTheBuffer) {
  FixtureFolder folder;
  const std::wstring path = folder.WritePackage(
      L"x.exe", {TextEntry("a_long_name.xml", kDefinition), TextEntry("b.xml", kDefinition)});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open(path.c_str(), true), ryxzip::ZIP_OK);
  wchar_t name[MAX_PATH] = L"";
  ASSERT_TRUE(LocateDefinitionEntry(archive, name, MAX_PATH));
  EXPECT_STREQ(name, L"a_long_name.xml");
  ASSERT_TRUE(LocateDefinitionEntry(archive, name, 6));  // "b.xml" and its NUL
  EXPECT_STREQ(name, L"b.xml");
  // Filled again because the call before wrote "b.xml"; otherwise an untouched buffer could not be
  // told from a rewritten one.
  wcscpy_s(name, L"untouched");
  EXPECT_FALSE(LocateDefinitionEntry(archive, name, 5));
  EXPECT_STREQ(name, L"untouched");
}

// One object goes through the failures in turn: XML that does not parse, a file without an
// archive, a missing file, a null entry name, a null path and an absent entry. At the end it must
// be unloaded with an empty path, as if nothing had been tried.
TEST(RyxPkgLoad, FailuresReturnFalse) {
  FixtureFolder folder;
  const std::wstring broken =
      folder.WritePackage(L"broken.exe", {TextEntry("broken.xml", "<ryx_package>")});
  const std::wstring noArchive = folder.WriteFile(L"plain.exe", "MZ no archive here");
  RyxPkg pkg;
  EXPECT_FALSE(pkg.LoadByName(broken.c_str(), L"en"));
  EXPECT_FALSE(pkg.LoadByName(noArchive.c_str(), L"en"));
  EXPECT_FALSE(pkg.LoadByName((folder.Path() + L"\\missing.exe").c_str(), L"en"));
  EXPECT_FALSE(pkg.Load(broken.c_str(), nullptr, L"en"));
  EXPECT_FALSE(pkg.Load(nullptr, L"broken.xml", L"en"));
  EXPECT_FALSE(pkg.Load(broken.c_str(), L"absent.xml", L"en"));
  // 300 characters are more than MAX_PATH (260) holds.
  EXPECT_FALSE(pkg.Load(std::wstring(300, L'p').c_str(), L"broken.xml", L"en"));
  EXPECT_FALSE(pkg.IsLoaded());
  EXPECT_STREQ(pkg.GetPackagePath(), L"");
}

// A missing configuration entry is tolerated: the load succeeds, the name from the package data is
// still reported and the data stays VT_EMPTY. An entry that is present but cannot be prepared
// fails the load, as ConfigurationThatCannotBePreparedFailsTheLoad shows.
TEST(RyxPkgLoad, ANamedConfigurationFileMissingLoadsWithoutData) {
  FixtureFolder folder;
  const std::wstring path =
      folder.WritePackage(L"pkg.exe", {TextEntry("pkg.xml", kDefinition),
                                       TextEntry("ryx_data.xml", ConfigData("absent.ini", false))});
  RyxPkg pkg;
  ASSERT_TRUE(pkg.LoadByName(path.c_str(), L"en"));
  EXPECT_STREQ(pkg.GetConfigFileName(), L"absent.ini");
  EXPECT_EQ(pkg.GetConfigData().vt, VT_EMPTY);
}

std::string Lower(std::string text) {
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, which is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(RyxPkgLoad, ConfigurationBytesAsStoredOrDecrypted) {
  // The length of 14 is given because the text holds a NUL: 6 bytes up to the line end, the NUL, 6
  // letters and 0xFF. Unencrypted data must come through byte for byte.
  const std::string binary("line\r\n\0binary\xFF", 14);
  const std::string plain = "0123456789abcdef";  // two blocks, no fill
  const std::string cipher = EncryptFor("pkg.exe", plain);
  ASSERT_EQ(cipher.size(), 32u);
  // Cipher text is accepted in capital and in small digits. An empty entry gives empty data,
  // encrypted or not, and does not fail the load.
  const struct {
    std::string stored;
    bool encrypted;
    std::string expected;
  } cases[] = {
      {binary, false, binary},      {"", false, ""},
      {cipher, true, plain},  // 32 hexadecimal characters give 16 bytes
      {Lower(cipher), true, plain}, {"", true, ""},
  };
  for (const auto& c : cases) {
    FixtureFolder folder;
    // The package data says CFG.INI and the entry is cfg.ini, so this name too is matched without
    // regard to case.
    const std::wstring path = folder.WritePackage(
        L"pkg.exe", {TextEntry("pkg.xml", kDefinition),
                     TextEntry("ryx_data.xml", ConfigData("CFG.INI", c.encrypted)),
                     TextEntry("cfg.ini", c.stored)});
    RyxPkg pkg;
    ASSERT_TRUE(pkg.LoadByName(path.c_str(), L"en")) << c.stored;
    EXPECT_EQ(ConfigBytes(pkg), c.expected) << c.stored;
  }
}

TEST(RyxPkgLoad, ConfigurationThatCannotBePreparedFailsTheLoad) {
  // 8 bytes give 16 digits, a valid text by itself, so that each encrypted case using it fails for
  // its own reason.
  const std::string good = EncryptFor("pkg.exe", "12345678");
  ryxpack::PackEntry badCrc = TextEntry("cfg.ini", "plain");
  badCrc.crc = 1;
  const struct {
    const char* title;
    std::string definition;
    ryxpack::PackEntry config;
    bool encrypted;
  } cases[] = {
      {"not a multiple of 16", kDefinition, TextEntry("cfg.ini", good + "\r\n"), true},
      {"not hexadecimal", kDefinition, TextEntry("cfg.ini", std::string(15, '0') + "x"), true},
      {"no key text", Definition("<version value=\"1\"/>"), TextEntry("cfg.ini", good), true},
      {"key text not in the code page", Definition("<filename>\u3042.exe</filename>"),
       TextEntry("cfg.ini", good), true},
      {"entry not extractable", kDefinition, badCrc, false},
  };
  for (const auto& c : cases) {
    FixtureFolder folder;
    const std::wstring path = folder.WritePackage(
        L"pkg.exe", {TextEntry("pkg.xml", c.definition),
                     TextEntry("ryx_data.xml", ConfigData("cfg.ini", c.encrypted)), c.config});
    RyxPkg pkg;
    EXPECT_FALSE(pkg.LoadByName(path.c_str(), L"en")) << c.title;
    // A failed load must not leave partly prepared data behind.
    EXPECT_EQ(pkg.GetConfigData().vt, VT_EMPTY) << c.title;
  }
}

TEST(RyxPkgLoad, ASecondLoadResetsTheFirst) {
  FixtureFolder folder;
  // The first package sets a version, a setting and configuration data, and the second has none of
  // them, so whatever survives the second load must come from the first.
  const std::wstring first = folder.WritePackage(
      L"first.exe",
      {TextEntry("first.xml", kDefinition),
       TextEntry("ryx_data.xml",
                 PackageData("<settings><value name=\"LARGE_WINDOW\" value=\"1\"/></settings>"
                             "<configuration><config_file><filename>c.ini</filename>"
                             "</config_file></configuration>")),
       TextEntry("c.ini", "data")});
  const std::wstring second =
      folder.WritePackage(L"second.exe", {TextEntry("second.xml", Definition(""))});
  RyxPkg pkg;
  // Loaded in Japanese so that the return to "en" after the second load can be seen.
  ASSERT_TRUE(pkg.LoadByName(first.c_str(), L"ja"));
  ASSERT_STREQ(pkg.GetSetting(L"LARGE_WINDOW"), L"1");
  ASSERT_EQ(ConfigBytes(pkg), "data");

  ASSERT_TRUE(pkg.LoadByName(second.c_str(), nullptr));
  EXPECT_EQ(pkg.GetSetting(L"LARGE_WINDOW"), nullptr);
  EXPECT_EQ(pkg.GetVersion(), nullptr);
  EXPECT_STREQ(pkg.GetConfigFileName(), L"");
  EXPECT_EQ(pkg.GetConfigData().vt, VT_EMPTY);
  EXPECT_STREQ(pkg.GetLanguage(), L"en");  // reset, and no code given
  EXPECT_EQ(std::wstring(pkg.GetPackagePath()), second);
}

// Loaded from an open archive, the package is that file for good: after its
// name has been given to another package, the license text and the content
// size are still the loaded file's, also once the archive itself is closed.
TEST(RyxPkgLoad, FromAnOpenArchiveLaterLooksReadTheLoadedFile) {
  const std::string data =
      PackageData("<license><filename lang=\"en\">license.txt</filename></license>");
  FixtureFolder folder;
  const std::wstring path = folder.WritePackage(
      L"pkg.exe", {TextEntry("pkg.xml", kDefinition), TextEntry("ryx_data.xml", data),
                   TextEntry("license.txt", "the genuine license")});
  // FILE_SHARE_DELETE is what allows the rename further down while the file is still open.
  HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(opened, INVALID_HANDLE_VALUE);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open(opened), ryxzip::ZIP_OK);
  // The archive is used after this, so it must not depend on the caller's handle.
  CloseHandle(opened);
  // Taken before the swap, as the path will lead to another file afterwards.
  const uint64_t genuineSize = ryxzip::GetArchiveContentSize(archive.GetFile());

  RyxPkg pkg;
  ASSERT_TRUE(pkg.LoadByName(archive, path.c_str(), L"en"));
  EXPECT_STREQ(pkg.GetVersion(), L"3.1");
  EXPECT_EQ(std::wstring(pkg.GetPackagePath()), path);
  // From here on the package has to reach the file by itself, without the archive or the path.
  archive.Close();

  // The loaded file moves to pkg.exe.old, which frees its name for the second package; the file
  // behind the open handle stays the same.
  ASSERT_TRUE(MoveFileExW(path.c_str(), (path + L".old").c_str(), 0)) << GetLastError();
  ASSERT_EQ(folder.WritePackage(L"pkg.exe",
                                {TextEntry("pkg.xml", Definition("<version value=\"9\"/>")),
                                 TextEntry("ryx_data.xml", data),
                                 TextEntry("license.txt", "another package's license, longer")}),
            path);
  // The two sizes have to differ, or the check after it could not tell which file was measured.
  ASSERT_NE(ryxzip::GetArchiveContentSize(path.c_str()), genuineSize);

  EXPECT_EQ(pkg.GetContentSize(), genuineSize);
  uint32_t size = 0;
  // A null buffer asks for the size; the second call passes that size along with a buffer of that
  // length.
  ASSERT_TRUE(pkg.GetLicenseText(nullptr, &size));
  // Filled with 0xCC so that the zero bytes at the end are known to come from the call.
  std::string text(size, '\xCC');
  ASSERT_TRUE(pkg.GetLicenseText(text.data(), &size));
  // The size is 24: the 19 characters of the license and five zero bytes.
  EXPECT_EQ(text, std::string("the genuine license") + std::string(5, '\0'));

  pkg.Reset();
  // Reset also gives up the file, so there is no content left to measure.
  EXPECT_EQ(pkg.GetContentSize(), 0u);
}

// The archive was never opened. Both ways of loading must refuse it and not keep the path they
// were given.
TEST(RyxPkgLoad, FromAClosedArchiveFails) {
  ryxzip::ZIP_File archive;
  RyxPkg pkg;
  EXPECT_FALSE(pkg.LoadByName(archive, L"C:\\pkg.exe", L"en"));
  EXPECT_FALSE(pkg.Load(archive, L"C:\\pkg.exe", L"pkg.xml", L"en"));
  EXPECT_STREQ(pkg.GetPackagePath(), L"");
}

}  // namespace
