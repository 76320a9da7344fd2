// The component definition's texts in the system's language. ctest runs this
// program under LANG and LC_ALL of one language (Wine takes the system
// locale from there), with RYX_TEST_LANG naming the code whose texts the main
// window must show.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"
#include "ui/resources/resource.h"
#include "uidriver/uidriver.h"

namespace {

constexpr int kDescription = 1006;

struct Texts {
  const char* code;
  const char* name;  // UTF-8
  const char* description;
};

// One name and description per language the definition carries.
const Texts kTexts[] = {
    {"en", "Language Test Driver", "Shows the English texts."},
    {"fr", "Pilote de test des langues", "Montre les textes fran\xc3\xa7\x61is."},
    {"ja", "\xe8\xa8\x80\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xaa\xac\xe6\x98\x8e"},
    {"zh", "\xe8\xaf\xad\xe8\xa8\x80\xe6\xb5\x8b\xe8\xaf\x95\xe9\xa9\xb1\xe5\x8a\xa8",
     "\xe6\x98\xbe\xe7\xa4\xba\xe4\xb8\xad\xe6\x96\x87\xe8\xaf\xb4\xe6\x98\x8e"},
};

std::wstring FromUtf8(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

std::string ToUtf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The description control's text. Wine's Rich Edit 1.0 control converts
// through the ANSI code page and needs room for the multi-byte form: a buffer
// sized by WM_GETTEXTLENGTH comes back empty for Chinese or Japanese texts.
std::wstring DescriptionText(HWND window) {
  std::vector<wchar_t> buffer(32768, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(uidriver::Control(window, kDescription), WM_GETTEXT, buffer.size(),
                           reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG, 2000,
                           &copied)) {
    return L"";
  }
  return std::wstring(buffer.data(), copied);
}

std::string Definition() {
  std::string name, description;
  for (const Texts& t : kTexts) {
    name += std::string("<name_xlate lang=\"") + t.code + "\">" + t.name + "</name_xlate>";
    description += std::string("<description_xlate lang=\"") + t.code + "\">" + t.description +
                   "</description_xlate>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ryx_package version=\"2.0.1.0\">\n"
         "  <filename>lang.exe</filename>\n  <name>" +
         name +
         "</name>\n"
         "  <version value=\"1.0\"/>\n  <description>" +
         description +
         "</description>\n"
         "  <installation><install><command>setup.exe</command></install></installation>\n"
         "</ryx_package>\n";
}

TEST(DefinitionLanguage, MainWindowShowsTheSystemLanguagesTexts) {
  const char* code = std::getenv("RYX_TEST_LANG");
  ASSERT_NE(code, nullptr) << "run through ctest, which sets the language";
  e2e::ScratchDir dir(L"deflang");
  std::vector<ryxpack::PackEntry> entries(2);
  entries[0].name = "lang.xml";
  const std::string xml = Definition();
  entries[0].data.assign(xml.begin(), xml.end());
  entries[1].name = "setup.exe";
  entries[1].data = {'x'};
  ryxpack::PackOptions options;
  options.stubPath = support::SiblingProgram(L"ryxstub.exe");
  const std::wstring package = dir.File(L"lang.exe");
  std::string error;
  ASSERT_TRUE(ryxpack::BuildPackageFile(entries, options, package.c_str(), nullptr, &error))
      << error;

  // The caption follows the resource language, which this process shares.
  wchar_t caption[256] = {};
  ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), IDS_CAPTION, caption, 256), 0);
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(package, L""));
  HWND window = uidriver::WaitForWindow(caption, 30000, stub.Id(), L"#32770");
  if (!window) stub.Kill();
  ASSERT_NE(window, nullptr) << "no main window";
  const std::wstring shown = DescriptionText(window);
  for (const Texts& t : kTexts) {
    const bool chosen = std::string(t.code) == code;
    EXPECT_EQ(shown.find(FromUtf8(t.name)) != std::wstring::npos, chosen)
        << t.code << ": " << ToUtf8(shown);
    EXPECT_EQ(shown.find(FromUtf8(t.description)) != std::wstring::npos, chosen) << t.code;
  }
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);  // Close
  DWORD exitCode = 0xFFFF;
  if (!stub.Wait(30000, exitCode)) stub.Kill();
  EXPECT_EQ(exitCode, 3u);
}

}  // namespace
