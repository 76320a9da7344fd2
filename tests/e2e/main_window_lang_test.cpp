// The main window in the user interface language. ctest runs this program
// under LANG=en_US.UTF-8, ja_JP.UTF-8 and zh_CN.UTF-8 (Wine takes the
// language, the code pages and the system default locale from there), with
// RYX_TEST_LANG naming the language of the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"
#include "uidriver/uidriver.h"

namespace {

constexpr int kDescription = 1006;

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The control's text, read with room to spare: a control that keeps its
// text in a multi-byte code page reports a length that need not fit the
// wide copy.
std::wstring WholeText(HWND control) {
  std::vector<wchar_t> buffer(8192, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  return std::wstring(buffer.data());
}

ryxpack::PackEntry Entry(const std::string& name, const std::string& text) {
  ryxpack::PackEntry e;
  e.name = name;
  e.data.assign(text.begin(), text.end());
  e.dosDate = 0x21;
  return e;
}

// The same name in every language the definition may be read in.
std::string Definition(const std::wstring& name) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ryx_package version=\"2.0.1.0\">\n"
      "  <filename>window.exe</filename>\n  <name>";
  for (const char* lang : {"en", "ja", "zh"}) {
    xml += std::string("<name_xlate lang=\"") + lang + "\">" + Utf8(name) + "</name_xlate>";
  }
  return xml +
         "</name>\n  <version value=\"1.2.3\"/>\n"
         "  <description><description_xlate lang=\"en\">Drives the "
         "window.</description_xlate></description>\n"
         "  "
         "<installation><install><command>setup.exe</command></install></installation>\n</"
         "ryx_package>\n";
}

// The description's format: exactly the package name is bold, however
// many bytes its characters take in the code page.
TEST(MainWindowLanguage, ExactlyTheNameIsBold) {
  const char* lang = std::getenv("RYX_TEST_LANG");
  ASSERT_NE(lang, nullptr) << "run through ctest, which sets the language";
  const struct {
    const char* lang;
    LANGID primary;
    const wchar_t* caption;
    const wchar_t* name;
    const wchar_t* versionLabel;
  } cases[] = {
      {"en", LANG_ENGLISH, L"Brelmont Package Setup", L"Window Test Driver", L"Version: "},
      {"ja", LANG_JAPANESE, L"Brelmont パッケージ セットアップ", L"ウィンドウ テスト ドライバー",
       L"バージョン: "},
      {"zh", LANG_CHINESE, L"Brelmont软件包设置", L"窗口测试驱动程序", L"版本："},
  };
  for (const auto& c : cases) {
    if (std::string(lang) != c.lang) continue;
    ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), c.primary) << "Wine did not take LANG";
    e2e::ScratchDir dir(L"mainlang");
    const std::wstring package = dir.File(L"window.exe");
    ryxpack::PackOptions options;
    options.stubPath = support::SiblingProgram(L"ryxstub.exe");
    std::string error;
    ASSERT_TRUE(ryxpack::BuildPackageFile(
        {Entry("window.xml", Definition(c.name)), Entry("setup.exe", "not run")}, options,
        package.c_str(), nullptr, &error))
        << error;
    uidriver::Process stub;
    ASSERT_TRUE(stub.Start(package, L""));
    HWND w = uidriver::WaitForWindow(c.caption, 30000, stub.Id(), L"#32770");
    if (!w) stub.Kill();
    ASSERT_NE(w, nullptr);
    HWND description = uidriver::Control(w, kDescription);
    if (!description) {
      std::string shown;
      for (const auto& t : uidriver::ChildTexts(w)) shown += Utf8(t) + " | ";
      stub.Kill();
      FAIL() << "not the main window: " << shown;
    }
    const std::wstring text = WholeText(description);
    const std::wstring name = c.name;
    const std::wstring label = c.versionLabel;
    ASSERT_EQ(text.substr(0, name.size()), name) << Utf8(text);
    EXPECT_NE(text.find(label + L"1.2.3"), std::wstring::npos) << Utf8(text);
    // The name, its line break and the version line.
    const int span = static_cast<int>(name.size() + 2 + label.size() + 5);
    std::vector<bool> bold = uidriver::BoldPositions(description, span);
    ASSERT_EQ(bold.size(), static_cast<size_t>(span)) << "character formats not readable";
    ASSERT_EQ(text.substr(name.size(), 2), L"\r\n");
    for (int p = 0; p < span; ++p) {
      // A position in a line break reads the format the caret would write.
      if (text[p] == L'\r' || text[p] == L'\n') continue;
      EXPECT_EQ(bold[p], p < static_cast<int>(name.size())) << "position " << p;
    }
    PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
    DWORD code = 0;
    if (!stub.Wait(30000, code)) stub.Kill();
    EXPECT_EQ(code, 3u);
    return;
  }
  FAIL() << "no case for language " << lang;
}

}  // namespace
