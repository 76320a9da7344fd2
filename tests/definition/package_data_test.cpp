// RyxPkg's package data accessors ("ryx_data.xml"): settings, the maps, the
// license text, configuration and the content size.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "definition/ryxpkg.h"
#include "package_fixture.h"

namespace {

// Definition is called during static initialization from another source file; this works because
// it uses only its arguments and literals. The filename text matches pkg.exe, the name
// LoadedPackage gives the package it writes.
const std::string kDefinition = Definition("<filename>pkg.exe</filename>");

// What absence looks like depends on the accessor: a null pointer for a setting, the caller's own
// value from the two maps, false from the queries, an empty string for the file name and VT_EMPTY
// for the data. Callers may therefore use the string and the maps without a null check.
TEST(RyxPkgPackageData, WithoutPackageDataEverythingIsAbsent) {
  LoadedPackage package(kDefinition);
  ASSERT_TRUE(package.loaded);
  const RyxPkg& pkg = package.pkg;
  EXPECT_EQ(pkg.GetSetting(L"LARGE_WINDOW"), nullptr);
  const wchar_t* argument = L"/s";
  // Both sides are const wchar_t*, so this compares addresses: an unmapped argument comes back as
  // the very pointer passed in, not as an equal copy.
  EXPECT_EQ(pkg.MapArgument(argument), argument);
  EXPECT_EQ(pkg.MapReturnCode(3010), 3010);
  uint32_t size = 0;
  EXPECT_FALSE(pkg.GetLicenseText(nullptr, &size));
  EXPECT_FALSE(pkg.HasConfigUi());
  EXPECT_FALSE(pkg.IsVirtualizationAllowed());
  EXPECT_STREQ(pkg.GetConfigFileName(), L"");
  EXPECT_EQ(pkg.GetConfigData().vt, VT_EMPTY);
}

TEST(RyxPkgPackageData, SettingsMatchTheirNameWithoutRegardToCase) {
  const std::string data = PackageData(R"(<settings>
        <value name="LARGE_WINDOW" value="1"/>
        <value name="DISABLE_EXTRACT_BUTTON" value="0"/>
        <value name="NO_VALUE"/>
      </settings>)");
  LoadedPackage package(kDefinition, &data);
  ASSERT_TRUE(package.loaded);
  EXPECT_EQ(Text(package.pkg.GetSetting(L"LARGE_WINDOW")), L"1");
  EXPECT_EQ(Text(package.pkg.GetSetting(L"large_window")), L"1");
  // A value of "0" is handed back as text; it is not treated as an absent setting.
  EXPECT_EQ(Text(package.pkg.GetSetting(L"DISABLE_EXTRACT_BUTTON")), L"0");
  // An element without a value attribute gives the same null as a name that is not listed, so
  // callers cannot tell the two apart.
  EXPECT_EQ(package.pkg.GetSetting(L"NO_VALUE"), nullptr);
  EXPECT_EQ(package.pkg.GetSetting(L"DISABLE_INSTALL_BUTTON"), nullptr);
}

// Sources match without regard to case, and for a repeated source the last entry decides, even
// when it has no dest. The first /q entry must therefore not show through as a fallback.
TEST(RyxPkgPackageData, ArgumentMap) {
  const std::string data = PackageData(R"(<installation><install><commandline_arg_map>
        <map source="/S" dest="-silent"/>
        <map source="/q" dest="never reached"/>
        <map source="/q"/>
      </commandline_arg_map></install></installation>)");
  LoadedPackage package(kDefinition, &data);
  ASSERT_TRUE(package.loaded);
  EXPECT_EQ(Text(package.pkg.MapArgument(L"/s")), L"-silent");
  EXPECT_EQ(Text(package.pkg.MapArgument(L"/S")), L"-silent");
  // The later /q has no dest: the argument passes unchanged.
  EXPECT_EQ(Text(package.pkg.MapArgument(L"/q")), L"/q");
  EXPECT_EQ(Text(package.pkg.MapArgument(L"/other")), L"/other");
}

// The code is turned into decimal text and compared with source; dest is then read as a leading
// number. Blanks before it are skipped and reading stops at the first other character, so "
// 42abc" gives 42 and "abc" gives 0. Values out of range are clamped: 99999999999 becomes
// 2147483647. Without a dest (8) or an entry (0) the code itself is returned.
TEST(RyxPkgPackageData, ReturnCodeMap) {
  const std::string data = PackageData(R"(<installation><install><returncode_map>
        <map source="3010" dest="2"/>
        <map source="-214748364" dest="9"/>
        <map source="1" dest="  42abc"/>
        <map source="4" dest="abc"/>
        <map source="5" dest="99999999999"/>
        <map source="6" dest="-99999999999"/>
        <map source="7" dest="+8"/>
        <map source="8"/>
        <map source="2147483647" dest="-1"/>
      </returncode_map></install></installation>)");
  LoadedPackage package(kDefinition, &data);
  ASSERT_TRUE(package.loaded);
  const struct {
    int32_t code;
    int32_t expected;
  } cases[] = {
      {3010, 2},
      {INT32_MIN, INT32_MIN},  // looked up as "-2147483648": the ten-character entry does not match
      {1, 42},
      {4, 0},
      {5, INT32_MAX},
      {6, INT32_MIN},
      {7, 8},
      {8, 8},
      {INT32_MAX, -1},
      {0, 0},
  };
  // One loaded package serves the whole table; the code is streamed so that a failure names its
  // row.
  for (const auto& c : cases) EXPECT_EQ(package.pkg.MapReturnCode(c.code), c.expected) << c.code;
}

// Counterpart to the "-214748364" row above: the full text has eleven characters with its sign,
// and a lookup cut to ten would match that shorter source instead of this one.
TEST(RyxPkgPackageData, MostNegativeCodeIsLookedUpAsItsFullText) {
  const std::string data = PackageData(
      "<installation><install><returncode_map><map source=\"-2147483648\" dest=\"3\"/>"
      "</returncode_map></install></installation>");
  LoadedPackage package(kDefinition, &data);
  ASSERT_TRUE(package.loaded);
  EXPECT_EQ(package.pkg.MapReturnCode(INT32_MIN), 3);
}

// Names two license files but adds neither to a package; each test chooses which entries exist, so
// a named file can be missing from the archive.
std::string LicenseData() {
  return PackageData(R"(<license>
        <filename lang="en">license_en.txt</filename>
        <filename lang="ja">license_ja.txt</filename>
      </license>)");
}

// The first call, with no buffer and a size of 0, reports the bytes needed; the second passes a
// buffer and a size at least that large. A size that is too small counts as another query, so true
// alone does not mean that text was copied.
TEST(RyxPkgLicense, TwoCallProtocol) {
  const std::string text(1000, 'L');
  const std::string data = LicenseData();
  LoadedPackage package(kDefinition, &data, {TextEntry("license_en.txt", text)});
  ASSERT_TRUE(package.loaded);

  uint32_t size = 0;
  ASSERT_TRUE(package.pkg.GetLicenseText(nullptr, &size));
  // 1000 bytes of text plus the five zero bytes that end it.
  EXPECT_EQ(size, 1005u);

  // The 0xCC fill makes a write by the failed-size call visible: the buffer must still hold
  // nothing else after it.
  std::string buffer(1005, '\xCC');
  uint32_t small = 1004;
  EXPECT_TRUE(package.pkg.GetLicenseText(buffer.data(), &small));  // too small: told the size again
  EXPECT_EQ(small, 1005u);
  EXPECT_EQ(buffer, std::string(1005, '\xCC'));

  // size still holds 1005 from the first query, exactly the buffer's length.
  ASSERT_TRUE(package.pkg.GetLicenseText(buffer.data(), &size));
  EXPECT_EQ(buffer, text + std::string(5, '\0'));

  EXPECT_FALSE(package.pkg.GetLicenseText(nullptr, &size));  // large enough, but no buffer
  EXPECT_FALSE(package.pkg.GetLicenseText(buffer.data(), nullptr));
}

// The language picks one file name first, and only then is the archive searched. The upper-case
// entry shows that this search ignores case. For "fr" the English name is chosen, and the Japanese
// entry that does exist is not tried in its place.
TEST(RyxPkgLicense, ChosenByLanguageAndMissingEntryIsNoLicense) {
  const std::string data = LicenseData();
  LoadedPackage japanese(kDefinition, &data, {TextEntry("LICENSE_JA.TXT", "ja text")}, L"ja");
  ASSERT_TRUE(japanese.loaded);
  uint32_t size = 0;
  ASSERT_TRUE(japanese.pkg.GetLicenseText(nullptr, &size));
  // "ja text" is seven bytes, then the five zero bytes.
  EXPECT_EQ(size, 7u + 5u);

  LoadedPackage french(kDefinition, &data, {TextEntry("license_ja.txt", "ja text")}, L"fr");
  ASSERT_TRUE(french.loaded);
  // size is both input and output and still holds 12 from the Japanese query. Starting from 0
  // makes this a plain query and shows that a failed call reports no size.
  size = 0;
  EXPECT_FALSE(french.pkg.GetLicenseText(nullptr, &size));  // English chosen, its entry missing
  EXPECT_EQ(size, 0u);
}

// An entry that exists but is empty is still a license, unlike a missing entry: the call succeeds
// with 0 + 5 bytes.
TEST(RyxPkgLicense, EmptyLicenseGivesFiveZeroBytes) {
  const std::string data = LicenseData();
  LoadedPackage package(kDefinition, &data, {TextEntry("license_en.txt", "")});
  ASSERT_TRUE(package.loaded);
  uint32_t size = 0;
  ASSERT_TRUE(package.pkg.GetLicenseText(nullptr, &size));
  ASSERT_EQ(size, 5u);
  // Filled with 'x' so that the zeros checked below can only come from the call.
  std::string buffer(5, 'x');
  ASSERT_TRUE(package.pkg.GetLicenseText(buffer.data(), &size));
  EXPECT_EQ(buffer, std::string(5, '\0'));
}

// The rows sit on both sides of the limit: 0xFFFFFFFA is the largest size to which five can be
// added, giving exactly 0xFFFFFFFF, and 0xFFFFFFFB is the first that must be refused.
TEST(RyxPkgLicense, SizeNear4GiBDoesNotWrapRound) {
  // The directory claims a size the 32-bit count cannot grow by five. The
  // archive reader accepts a claimed size only up to about a thousand times
  // the deflated size (and a stored entry only at its own size), so the
  // entry carries 4.2 MB of noise, deflated.
  const struct {
    uint32_t claimed;
    bool result;
    uint32_t size;
  } cases[] = {
      {0xFFFFFFFBu, false, 0},  // + 5 would wrap round to 0
      {0xFFFFFFFEu, false, 0},  // + 5 would wrap round to 3
      {0xFFFFFFFAu, true, 0xFFFFFFFFu},
  };
  const std::string data = LicenseData();
  for (const auto& c : cases) {
    // Noise hardly shrinks when deflated, so about 4,200,000 bytes stay in the archive. The claims
    // of nearly 4,294,967,296 bytes are then some 1,023 times that, within the ratio the reader
    // accepts; a run of equal bytes would deflate to far too little.
    std::string noise(4200000, '\0');
    uint32_t seed = 11;
    // A linear congruential generator with unsigned wraparound. The shift takes bits 16 to 23,
    // because the lowest bits of such a generator repeat after very short periods; the fixed seed
    // gives the same noise on each run.
    for (char& ch : noise) ch = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    ryxpack::PackEntry license = TextEntry("license_en.txt", noise);
    license.method = 8;
    // Only the recorded size is changed, not the data. The test asks with a null buffer, so no
    // memory of that size is needed.
    license.uncompressedSize = c.claimed;
    LoadedPackage package(kDefinition, &data, {license});
    ASSERT_TRUE(package.loaded);
    // Starts at 0 in each round, so the refused rows also show that no size was reported.
    uint32_t size = 0;
    EXPECT_EQ(package.pkg.GetLicenseText(nullptr, &size), c.result) << c.claimed;
    EXPECT_EQ(size, c.size) << c.claimed;
  }
}

TEST(RyxPkgConfiguration, ReadsTheConfigurationElements) {
  const std::string data = PackageData(R"(<configuration>
        <configui>
          <filename lang="en">config_en.exe</filename>
          <filename lang="ja">config_ja.exe</filename>
        </configui>
        <config_file><filename encrypt="0">settings.ini</filename></config_file>
      </configuration>
      <virtualization allow="0"/>)");
  LoadedPackage package(kDefinition, &data, {TextEntry("settings.ini", "[a]\r\nb=1\r\n")});
  ASSERT_TRUE(package.loaded);
  // True although neither program is in the archive: the name in the package data decides, not the
  // entry.
  EXPECT_TRUE(package.pkg.HasConfigUi());
  EXPECT_STREQ(package.pkg.GetConfigFileName(), L"settings.ini");
  EXPECT_FALSE(package.pkg.IsVirtualizationAllowed());

  // Value-initialized, so the two names checked below can only have been filled in by
  // ReadConfiguration.
  ConfigInfo info{};
  EXPECT_TRUE(package.pkg.ReadConfiguration(&info));
  EXPECT_STREQ(info.configUiFile, L"config_en.exe");
  EXPECT_STREQ(info.configFile, L"settings.ini");
  EXPECT_FALSE(info.encrypt);
}

// encrypt="yes" does not switch decryption on, and the content must come back byte for byte. It is
// deliberately not hexadecimal, the form in which encrypted configuration is stored.
TEST(RyxPkgConfiguration, EncryptYesIsNotEncrypted) {
  const std::string data = PackageData(
      "<configuration><config_file><filename "
      "encrypt=\"yes\">cfg.txt</filename></config_file></configuration>");
  LoadedPackage package(kDefinition, &data, {TextEntry("cfg.txt", "not hex at all")});
  ASSERT_TRUE(package.loaded);
  ConfigInfo info{};
  package.pkg.ReadConfiguration(&info);
  EXPECT_FALSE(info.encrypt);
  EXPECT_EQ(ConfigBytes(package.pkg), "not hex at all");
}

// ReadConfiguration returns false here and still fills in virtualizationAllowed, so a false result
// does not mean that the structure was left untouched.
TEST(RyxPkgConfiguration, VirtualizationAlone) {
  const std::string data = PackageData("<virtualization allow=\"1\"/>");
  LoadedPackage package(kDefinition, &data);
  ASSERT_TRUE(package.loaded);
  EXPECT_TRUE(package.pkg.IsVirtualizationAllowed());
  ConfigInfo info{};
  EXPECT_FALSE(package.pkg.ReadConfiguration(&info));
  EXPECT_TRUE(info.virtualizationAllowed);
  EXPECT_FALSE(package.pkg.HasConfigUi());
  EXPECT_EQ(package.pkg.GetConfigData().vt, VT_EMPTY);
}

// The encrypt mark and the existing entry belong to the UI program; neither may be taken for the
// configuration file, whose name and data stay empty.
TEST(RyxPkgConfiguration, UiFileWithoutConfigFileNamesNoData) {
  const std::string data = PackageData(
      "<configuration><configui><filename lang=\"en\" "
      "encrypt=\"1\">ui.exe</filename></configui></configuration>");
  LoadedPackage package(kDefinition, &data, {TextEntry("ui.exe", "MZ")});
  ASSERT_TRUE(package.loaded);
  EXPECT_TRUE(package.pkg.HasConfigUi());
  EXPECT_STREQ(package.pkg.GetConfigFileName(), L"");
  EXPECT_EQ(package.pkg.GetConfigData().vt, VT_EMPTY);
}

// A name of 259 characters is kept whole, while one of 260 is treated as absent rather than cut
// short. The two fields are judged separately: the refused UI name does not affect the
// configuration file name beside it.
TEST(RyxPkgConfiguration, NamesLongerThanTheFieldsAreRefused) {
  const std::string longName(260, 'n');  // 260 characters need 261 with the NUL
  const std::string fits(259, 'f');
  const std::string data = PackageData("<configuration><configui><filename lang=\"en\">" +
                                       longName + "</filename></configui><config_file><filename>" +
                                       fits + "</filename></config_file></configuration>");
  LoadedPackage package(kDefinition, &data);
  ASSERT_TRUE(package.loaded);
  EXPECT_FALSE(package.pkg.HasConfigUi());
  // Widening character by character is enough because the name is plain ASCII.
  EXPECT_EQ(std::wstring(package.pkg.GetConfigFileName()), std::wstring(fits.begin(), fits.end()));

  // The same overlong name in the other field, since the first package only tried it as the UI
  // name.
  const std::string tooLong = PackageData("<configuration><config_file><filename>" + longName +
                                          "</filename></config_file></configuration>");
  LoadedPackage refused(kDefinition, &tooLong);
  ASSERT_TRUE(refused.loaded);
  EXPECT_STREQ(refused.pkg.GetConfigFileName(), L"");
}

// The sum counts uncompressed bytes and includes the definition, which the fixture adds as
// pkg.xml: 70000 + 2 + the definition's length. No package data is passed, so no further entry
// counts.
TEST(RyxPkgContentSize, SumsEveryEntry) {
  const std::string definition = kDefinition;
  LoadedPackage package(definition, nullptr,
                        {TextEntry("a.bin", std::string(70000, 'a')), TextEntry("b.txt", "bb")});
  ASSERT_TRUE(package.loaded);
  EXPECT_EQ(package.pkg.GetContentSize(), 70000u + 2u + definition.size());
}

}  // namespace
