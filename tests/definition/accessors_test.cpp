// RyxPkg's component definition accessors and the language choice, on
// small definitions loaded from packages built in the test.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "definition/ryxpkg.h"
#include "package_fixture.h"

namespace {

// A definition with choices to get wrong: a version element before and after the rest and a third
// inside revision_history, an English description held in CDATA and a German one in plain text.
const char* const kFullDefinition = R"(
  <filename>pkg.exe</filename>
  <name>
    <name_xlate lang="en">Widget Driver</name_xlate>
    <name_xlate lang="ja">Widget Driver JA</name_xlate>
  </name>
  <version value="1.0.0"/>
  <description>
    <description_xlate lang="en">
<![CDATA[First line
  second line]]>
    </description_xlate>
    <description_xlate lang="de">Nur Text</description_xlate>
  </description>
  <installation>
    <install>
      <command>setup.exe</command>
      <command_params>-s -log</command_params>
    </install>
  </installation>
  <sw_keys><sw_keys_and>
    <sw_key name="WIDGET_DRV">
      <sw_key_expectedpath>C:\Program Files\Widget</sw_key_expectedpath>
    </sw_key>
  </sw_keys_and></sw_keys>
  <revision_history><version value="0.9"/></revision_history>
  <version value="1.2.0"/>
)";

// Loads a package "pkg.exe" holding the definition and, when given, the
// package data and further entries.
TEST(RyxPkgDefinition, ReadsEveryDefinitionPath) {
  LoadedPackage package(Definition(kFullDefinition));
  ASSERT_TRUE(package.loaded);
  const RyxPkg& pkg = package.pkg;
  EXPECT_EQ(Text(pkg.GetFileName()), L"pkg.exe");
  EXPECT_EQ(Text(pkg.GetName()), L"Widget Driver");
  EXPECT_EQ(Text(pkg.GetVersion()), L"1.2.0");  // the later element; revision history never read
  // The line breaks and blanks around the CDATA section are left out, while those inside it, the
  // indent of the second line included, are kept.
  EXPECT_EQ(Text(pkg.GetDescription()), L"First line\n  second line");
  EXPECT_EQ(Text(pkg.GetInstallCommand()), L"setup.exe");
  EXPECT_EQ(Text(pkg.GetInstallCommandParams()), L"-s -log");
  EXPECT_EQ(Text(pkg.GetSwKeyName()), L"WIDGET_DRV");
  EXPECT_EQ(Text(pkg.GetSwKeyExpectedPath()), L"C:\\Program Files\\Widget");
}

// The paths break off at different depths: name has a child of another element name, installation
// and sw_keys are empty, and filename, version and description are absent. Each accessor must
// answer null and not stop at a half-found parent.
TEST(RyxPkgDefinition, MissingStepsGiveNone) {
  LoadedPackage package(
      Definition("<name><other lang=\"en\">x</other></name><installation/><sw_keys/>"));
  ASSERT_TRUE(package.loaded);
  const RyxPkg& pkg = package.pkg;
  EXPECT_EQ(pkg.GetFileName(), nullptr);
  EXPECT_EQ(pkg.GetName(), nullptr);
  EXPECT_EQ(pkg.GetVersion(), nullptr);
  EXPECT_EQ(pkg.GetDescription(), nullptr);
  EXPECT_EQ(pkg.GetInstallCommand(), nullptr);
  EXPECT_EQ(pkg.GetInstallCommandParams(), nullptr);
  EXPECT_EQ(pkg.GetSwKeyName(), nullptr);
  EXPECT_EQ(pkg.GetSwKeyExpectedPath(), nullptr);
}

// The accessors may be called on a fresh object: texts are null, the language is already "en" and
// the configuration data is an empty VARIANT.
TEST(RyxPkgDefinition, NothingBeforeALoad) {
  RyxPkg pkg;
  EXPECT_EQ(pkg.GetFileName(), nullptr);
  EXPECT_EQ(pkg.GetName(), nullptr);
  EXPECT_STREQ(pkg.GetLanguage(), L"en");
  EXPECT_EQ(pkg.GetContentSize(), 0u);
  EXPECT_EQ(pkg.GetConfigData().vt, VT_EMPTY);
}

struct LanguageCase {
  const char* names;        // name_xlate elements
  const wchar_t* language;  // the code passed to the load
  const wchar_t* expected;
};

TEST(RyxPkgDefinition, ChoosesTheWantedLanguageElseEnglish) {
  const std::string enJa =
      "<name_xlate lang=\"en\">EN</name_xlate><name_xlate lang=\"ja\">JA</name_xlate>";
  // Letter case plays no part on either side: "JA" finds lang="ja" and "ja" finds lang="JA". The
  // code must match as a whole, so "zh" does not take "zh-cn" although that element stands first.
  // With neither the wanted language nor English present there is no name; the French one is not
  // used in its place.
  const LanguageCase cases[] = {
      {enJa.c_str(), L"ja", L"JA"},
      {enJa.c_str(), L"fr", L"EN"},
      {enJa.c_str(), L"zh", L"EN"},
      {enJa.c_str(), L"JA", L"JA"},
      {"<name_xlate lang=\"JA\">JA</name_xlate><name_xlate lang=\"en\">EN</name_xlate>", L"ja",
       L"JA"},
      {"<name_xlate lang=\"zh-cn\">ZH</name_xlate><name_xlate lang=\"en\">EN</name_xlate>", L"zh",
       L"EN"},
      {"<name_xlate lang=\"fr\">FR</name_xlate>", L"de", L"<none>"},
      // A code longer than two letters is refused: the current ("en") stays.
      {enJa.c_str(), L"jap", L"EN"},
  };
  for (const LanguageCase& c : cases) {
    // Each case loads its own package, so a language set by one cannot carry over to the next.
    LoadedPackage package(Definition(std::string("<name>") + c.names + "</name>"), nullptr, {},
                          c.language);
    ASSERT_TRUE(package.loaded);
    EXPECT_EQ(Text(package.pkg.GetName()), c.expected) << c.names << " / " << Text(c.language);
  }
}

// Covers both sources of the text. The German element has no CDATA section and gives its plain
// text; where both are present, the leading text "lead" is dropped and not joined to the CDATA
// body.
TEST(RyxPkgDefinition, DescriptionPrefersCdataElsePlainText) {
  LoadedPackage german(Definition(kFullDefinition), nullptr, {}, L"de");
  ASSERT_TRUE(german.loaded);
  EXPECT_EQ(Text(german.pkg.GetDescription()), L"Nur Text");

  LoadedPackage textThenCdata(
      Definition("<description><description_xlate "
                 "lang=\"en\">lead<![CDATA[body]]></description_xlate></description>"));
  ASSERT_TRUE(textThenCdata.loaded);
  EXPECT_EQ(Text(textThenCdata.pkg.GetDescription()), L"body");
}

}  // namespace
