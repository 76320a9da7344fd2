// The compiled string table: every id in each language, and texts with
// non-ASCII characters come out exactly as written (catches encoding faults).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/resources/resource.h"

namespace {

// The tests ask for these three language ids explicitly, so the results do not depend on the
// language of the account running them.
const LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
const LANGID kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Reads one string of one language straight from its string block.
bool StringIn(LANGID lang, UINT id, std::wstring& out) {
  HMODULE self = GetModuleHandleW(nullptr);
  // A string table is stored in blocks of 16 strings, numbered from 1, so the id gives both block
  // and slot: id 100 is in block 100 / 16 + 1 = 7, slot 100 % 16 = 4.
  HRSRC block = FindResourceExW(self, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), lang);
  if (!block) return false;
  const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(self, block)));
  if (!p) return false;
  // Each slot is a length word followed by that many UTF-16 units, so a step skips 1 + length
  // words. An unused slot is a lone zero word and still has to be stepped over.
  for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
  // A zero length marks an id without text in a block that exists because of its neighbours; it
  // counts as missing.
  if (*p == 0) return false;
  // Strings in a block have no terminator, so the length has to be passed along.
  out.assign(reinterpret_cast<const wchar_t*>(p + 1), *p);
  return true;
}

// Kept by hand: a new id is covered by the completeness test only once it is added here.
const UINT kAllIds[] = {IDS_CAPTION,           IDS_VIEW_CONTENTS,      IDS_VERSION_LABEL,
                        IDS_LAST_CONFIGURED,   IDS_BROWSE_TITLE,       IDS_PROMPT_BOTH,
                        IDS_PROMPT_INSTALL,    IDS_PROMPT_EXTRACT,     IDS_REBOOT_REQUIRED,
                        IDS_REBOOT_CAPTION,    IDS_REBOOT_QUESTION,    IDS_REBOOT_MESSAGE,
                        IDS_LOG_NOT_OPENED,    IDS_MEDIA_CAPTION,      IDS_MEDIA_WARNING,
                        IDS_NOT_A_PACKAGE,     IDS_BAD_EXTRACT_FOLDER, IDS_NO_DISK_SPACE,
                        IDS_SETUP_NOT_STARTED, IDS_EXTRACT_FAILED,     IDS_VIRTUAL_GUEST,
                        IDS_WMI_MISSING,       IDS_COL_DATE,           IDS_COL_TIME,
                        IDS_COL_SIZE,          IDS_COL_FILENAME,       IDS_FONT_FACE,
                        IDS_TPM_CAUTION};

TEST(StringTable, EveryIdExistsInEachLanguage) {
  for (LANGID lang : {kEnglish, kJapanese, kChinese}) {
    for (UINT id : kAllIds) {
      std::wstring text;
      // EXPECT rather than ASSERT lets one run report every missing pair of id and language.
      EXPECT_TRUE(StringIn(lang, id, text)) << "id " << id << " language " << lang;
      EXPECT_FALSE(text.empty()) << "id " << id << " language " << lang;
    }
  }
}

TEST(StringTable, TextsComeOutAsWritten) {
  // Texts are compared before any formatting, so placeholders such as %lu must match literally,
  // and so must trailing blanks, as in the Japanese IDS_REBOOT_REQUIRED.
  const struct {
    LANGID lang;
    UINT id;
    const wchar_t* text;
  } cases[] = {
      {kEnglish, IDS_CAPTION, L"Brelmont Package Setup"},
      {kEnglish, IDS_NO_DISK_SPACE,
       L"Not enough disk space is available to extract the package:\n\n%lu bytes required\n\n%lu "
       L"bytes "
       L"available\n\nPlease make %lu bytes available and try again."},
      {kEnglish, IDS_FONT_FACE, L"Arial"},
      {kJapanese, IDS_CAPTION, L"Brelmont パッケージ セットアップ"},
      {kJapanese, IDS_FONT_FACE, L"ＭＳ Ｐゴシック"},
      {kJapanese, IDS_REBOOT_REQUIRED, L"インストレーションを完了するには、再起動が必要です。 "},
      {kJapanese, IDS_WMI_MISSING,
       L"Windows Management Instrumentation（WMI）がインストールされていないか無効になっています。"
       L"このコンポーネントのインストールを続行するには、このサービスをインストールするか有効にして"
       L"ください。"},
      {kChinese, IDS_CAPTION, L"Brelmont软件包设置"},
      {kChinese, IDS_VIEW_CONTENTS, L"查看内容... "},
      {kChinese, IDS_FONT_FACE, L"–宋体"},
      {kChinese, IDS_SETUP_NOT_STARTED,
       L"Brelmont软件包安装程序无法启动安装程序 - %s。安装将无法继续。"},
  };
  for (const auto& c : cases) {
    std::wstring text;
    ASSERT_TRUE(StringIn(c.lang, c.id, text)) << c.id;
    EXPECT_EQ(text, c.text) << "id " << c.id << " language " << c.lang;
  }
}

TEST(StringTable, CautionKeepsItsQuotedWord) {
  std::wstring text;
  ASSERT_TRUE(StringIn(kEnglish, IDS_TPM_CAUTION, text));
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for the prefix.
  EXPECT_EQ(
      text.rfind(L"CAUTION: A Trusted Platform Module (TPM) has been detected in this system.", 0),
      0u);
  // A quote inside a string is written doubled in a resource script; this checks that single
  // quotes arrive in the text.
  EXPECT_NE(text.find(L"is to \"disable\" BitLocker prior to"), std::wstring::npos);
}

TEST(StringTable, JapaneseSetupFailureHasNoPlaceholder) {
  std::wstring text;
  ASSERT_TRUE(StringIn(kJapanese, IDS_SETUP_NOT_STARTED, text));
  // The Chinese text of the same id carries a %s, the Japanese one takes no argument, so callers
  // cannot count on the inserted name being shown.
  EXPECT_EQ(text.find(L'%'), std::wstring::npos);
}

// Returning FALSE for every message leaves all handling to the dialog manager, so the windows show
// what the template alone defines.
INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// In every language both main-window templates stop the keyboard at the
// three buttons only, in the order Install, Extract..., Close.
TEST(DialogTemplates, MainWindowTabStopsAreTheThreeButtons) {
  // Loading the library registers its rich edit window class. A dialog with a control of an
  // unregistered class cannot be created, so this must come before the first template.
  HMODULE richEdit = LoadLibraryW(L"riched32.dll");
  ASSERT_NE(richEdit, nullptr);
  HMODULE self = GetModuleHandleW(nullptr);
  for (LANGID lang : {kEnglish, kJapanese, kChinese}) {
    for (UINT id : {IDD_MAIN, IDD_MAIN_LARGE}) {
      SCOPED_TRACE(testing::Message() << "template " << id << " language " << lang);
      HRSRC found = FindResourceExW(self, RT_DIALOG, MAKEINTRESOURCEW(id), lang);
      ASSERT_NE(found, nullptr);
      auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(self, found)));
      HWND dialog = CreateDialogIndirectParamW(self, tmpl, nullptr, PlainDialog, 0);
      ASSERT_NE(dialog, nullptr);
      std::vector<int> stops;
      // Child windows are created in template order, and walking them from GW_CHILD onwards
      // follows that order, which is also the order of the Tab key.
      for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) stops.push_back(GetDlgCtrlID(c));
      }
      // Comparing whole vectors catches a wrong order and an extra or missing stop alike.
      EXPECT_EQ(stops, (std::vector<int>{IDC_INSTALL, IDC_EXTRACT, IDC_CLOSE}));
      // The description has to exist even though the comparison above keeps it out of the tab
      // stops.
      EXPECT_NE(GetDlgItem(dialog, IDC_DESCRIPTION), nullptr);
      DestroyWindow(dialog);
    }
  }
  // Freed only after the last dialog is destroyed, since the window class needs its code until
  // then.
  FreeLibrary(richEdit);
}

}  // namespace
