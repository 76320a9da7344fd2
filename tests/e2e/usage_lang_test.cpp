// The usage dialog in the user interface language. ctest runs this program
// under LANG=ja_JP.UTF-8 and LANG=zh_CN.UTF-8 (Wine takes the language from
// there), with RYX_TEST_LANG naming the language the run must show.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_util.h"
#include "uidriver/uidriver.h"

using ::testing::Contains;

namespace {

TEST(UsageDialog, ShowsInTheUserInterfaceLanguage) {
  const char* lang = std::getenv("RYX_TEST_LANG");
  ASSERT_NE(lang, nullptr) << "run through ctest, which sets the language";
  const struct {
    const char* lang;
    LANGID primary;
    const wchar_t* title;
    const wchar_t* close;
    const wchar_t* helpRow;
  } cases[] = {
      {"ja", LANG_JAPANESE, L"Vardel パケージセットアップ コマンドライン使用方法", L"閉じる",
       L"コマンドライン使用方法の表示(このダイアログ ボックス)"},
      {"zh", LANG_CHINESE, L"适用于Vardel包装安装的命令行用法", L"关闭",
       L"显示命令行使用说明（此对话框）"},
  };
  for (const auto& c : cases) {
    if (std::string(lang) != c.lang) continue;
    ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), c.primary) << "Wine did not take LANG";
    uidriver::Process stub;
    ASSERT_TRUE(stub.Start(support::SiblingProgram(L"ryxstub.exe"), L"/h"));
    HWND dialog = uidriver::WaitForWindow(c.title, 30000, stub.Id());
    if (!dialog) stub.Kill();
    ASSERT_NE(dialog, nullptr) << c.lang;
    auto texts = uidriver::ChildTexts(dialog);
    EXPECT_THAT(texts, Contains(std::wstring(c.close)));
    EXPECT_THAT(texts, Contains(std::wstring(c.helpRow)));
    EXPECT_THAT(texts, Contains(std::wstring(L"/silent, /s")));  // option texts stay as they are
    uidriver::Click(dialog, IDCANCEL);
    DWORD code = 0;
    ASSERT_TRUE(stub.Wait(30000, code));
    EXPECT_EQ(code, 1u);
    return;
  }
  FAIL() << "no case for language " << lang;
}

}  // namespace
