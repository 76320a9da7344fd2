// The main package window: what the package is, and Install, Extract... and
// Close. Its command handler is shared with the usage dialog and the
// contents view.
#include <windows.h>
#include <richedit.h>

#include <cwchar>
#include <string>

#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "ui/ui_internal.h"
#include "win/win.h"

namespace {

constexpr UINT kViewContentsCommand = 0xFF0;

// One main window exists at a time: what it shows and does, and its
// description control, subclassed so that it never keeps the keyboard focus.
const MainWindowSetup* shown = nullptr;
// An Install or Extract... is going (license step included). A run pumps
// messages (the progress window's hold, the wait for the setup utility, its
// message boxes, some without an owner), so the window's commands can come
// in again before it ends; a second run inside the first is refused.
bool actionGoing = false;
HWND descriptionWindow = nullptr;
bool contentsOffered = false;
WNDPROC descriptionProc = nullptr;
struct {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
} lastDescriptionMessage;

bool SettingIsSet(const wchar_t* name) {
  const wchar_t* value = shown->package->GetSetting(name);
  return value && wcscmp(value, L"1") == 0;
}

std::wstring ResourceString(UINT id) {
  wchar_t text[1024];
  LoadResourceString(id, text, 1024);
  return text;
}

LRESULT CALLBACK DescriptionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  lastDescriptionMessage = {window, message, wParam, lParam};
  if (message == WM_SETFOCUS) {
    LRESULT r = CallWindowProcW(descriptionProc, lastDescriptionMessage.window,
                                lastDescriptionMessage.message, lastDescriptionMessage.wParam,
                                lastDescriptionMessage.lParam);
    // Hand the focus back to the window that just lost it.
    SetFocus(reinterpret_cast<HWND>(wParam));
    return r;
  }
  return CallWindowProcW(descriptionProc, window, message, wParam, lParam);
}

void InsertAtCaret(HWND edit, const std::wstring& text) {
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void CaretToStart(HWND edit) { SendMessageW(edit, EM_SETSEL, 0, 0); }

// "Last Configured: " shows the configuration entry's DOS date and time as stored.
std::wstring ConfigurationDate(const ryxzip::ZIP_FileEntry& entry) {
  wchar_t date[256], time[256];
  FormatEntryDateTime(entry, date, time, 256);
  if (!date[0]) return L"";
  return std::wstring(date) + L", " + time;
}

// Returns where the name ends, in the control's own character positions.
DWORD ComposeDescription(HWND edit) {
  const RyxPkg& package = *shown->package;
  auto text = [](const wchar_t* s) { return std::wstring(s ? s : L""); };

  SetWindowTextW(edit, text(package.GetDescription()).c_str());
  CaretToStart(edit);
  InsertAtCaret(edit, L"\r\n\r\n");

  CaretToStart(edit);
  if (package.HasConfigUi()) {
    const wchar_t* configName = package.GetConfigFileName();
    const ryxzip::ZIP_FileEntry* entry =
        configName && *configName ? shown->archive->FindEntry(configName) : nullptr;
    if (entry) {
      InsertAtCaret(edit, L"\r\n");
      InsertAtCaret(edit, ResourceString(IDS_LAST_CONFIGURED));
      InsertAtCaret(edit, ConfigurationDate(*entry));
    }
  }

  CaretToStart(edit);
  InsertAtCaret(edit, ResourceString(IDS_VERSION_LABEL));
  InsertAtCaret(edit, text(package.GetVersion()));
  CaretToStart(edit);
  InsertAtCaret(edit, L"\r\n");
  CaretToStart(edit);
  InsertAtCaret(edit, text(package.GetName()));
  // The caret stands right after the name it inserted.
  DWORD nameEnd = 0;
  SendMessageW(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&nameEnd));
  return nameEnd;
}

void FormatDescription(HWND edit, const wchar_t* faceName, DWORD nameEnd) {
  CHARFORMATW face = {};
  face.cbSize = sizeof(face);
  face.dwMask = CFM_FACE;
  wcsncpy_s(face.szFaceName, faceName, _TRUNCATE);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&face));

  // Exactly the name: its span counted in the positions of the text the
  // control holds, which a multi-byte code page's bytes would overrun.
  CHARFORMATW bold = {};
  bold.cbSize = sizeof(bold);
  bold.dwMask = CFM_BOLD | CFM_SIZE;
  bold.dwEffects = CFE_BOLD;
  bold.yHeight = 220;
  SendMessageW(edit, EM_SETSEL, 0, static_cast<LPARAM>(nameEnd));
  SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bold));
}

void MakeDefault(HWND dialog, int id, int previous) {
  SendMessageW(dialog, DM_SETDEFID, id, 0);
  SendDlgItemMessageW(dialog, previous, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageW(dialog, id, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void ArrangeButtons(HWND dialog, bool install, bool extract) {
  HWND installButton = GetDlgItem(dialog, IDC_INSTALL);
  HWND extractButton = GetDlgItem(dialog, IDC_EXTRACT);
  UINT prompt = IDS_PROMPT_BOTH;
  HWND focus = installButton;
  if (install && !extract) {
    EnableWindow(extractButton, FALSE);
    ShowWindow(extractButton, SW_HIDE);
    MakeDefault(dialog, IDC_INSTALL, IDC_EXTRACT);
    prompt = IDS_PROMPT_INSTALL;
  } else if (!install) {
    // Extract is offered even when the package disables it too: the window
    // always offers one action.
    EnableWindow(installButton, FALSE);
    ShowWindow(installButton, SW_HIDE);
    RECT r;
    GetWindowRect(installButton, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    EnableWindow(extractButton, TRUE);
    MoveWindow(extractButton, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    MakeDefault(dialog, IDC_EXTRACT, IDC_INSTALL);
    prompt = IDS_PROMPT_EXTRACT;
    focus = extractButton;
  }
  SetDlgItemTextW(dialog, IDC_PROMPT, ResourceString(prompt).c_str());
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
}

void InitMainWindow(HWND dialog) {
  const bool viewContents = !SettingIsSet(L"DISABLE_VIEW_CONTENTS");
  const bool extract = !SettingIsSet(L"DISABLE_EXTRACT_BUTTON");
  const bool install =
      !SettingIsSet(L"DISABLE_INSTALL_BUTTON") && shown->package->GetInstallCommand();

  wchar_t faceName[LF_FACESIZE] = {};
  LoadResourceString(IDS_FONT_FACE, faceName, LF_FACESIZE);

  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(shown->bigIcon));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(shown->smallIcon));
  SetWindowTextW(dialog, ResourceString(IDS_CAPTION).c_str());

  contentsOffered = viewContents;
  if (viewContents) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kViewContentsCommand, ResourceString(IDS_VIEW_CONTENTS).c_str());
  }

  descriptionWindow = GetDlgItem(dialog, IDC_DESCRIPTION);
  descriptionProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      descriptionWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DescriptionProc)));

  const DWORD nameEnd = ComposeDescription(descriptionWindow);
  FormatDescription(descriptionWindow, faceName, nameEnd);
  ArrangeButtons(dialog, install, extract);
  SendMessageW(descriptionWindow, EM_HIDESELECTION, TRUE, FALSE);
}

void SetResult(int32_t value) {
  if (shown && shown->result) *shown->result = value;
}

// The license agreement, when the package has one. False: declined, which
// counts as closing the window.
bool LicenseAccepted(HWND owner) {
  uint32_t size = 0;
  if (!shown->package->GetLicenseText(nullptr, &size)) return true;
  if (ShowLicenseDialog(owner, shown->instance, *shown->package) == 1) return true;
  SetResult(3);
  return false;
}

INT_PTR CALLBACK MainWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitMainWindow(dialog);
      return FALSE;  // the focus is set already
    case WM_COMMAND:
      return HandleCommand(dialog, LOWORD(wParam)) ? TRUE : FALSE;
    case WM_SYSCOMMAND:
      // Only when the item was offered: a package that disables the view
      // keeps it closed whoever sends the command.
      if ((wParam & 0xFFF0) == kViewContentsCommand && contentsOffered) {
        ShowContentsView(dialog, shown->instance, *shown->archive);
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (descriptionWindow && descriptionProc) {
        SetWindowLongPtrW(descriptionWindow, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(descriptionProc));
      }
      descriptionWindow = nullptr;
      descriptionProc = nullptr;
      return FALSE;
  }
  return FALSE;
}

struct ActionGoing {
  ActionGoing() { actionGoing = true; }
  ~ActionGoing() { actionGoing = false; }
  ActionGoing(const ActionGoing&) = delete;
  ActionGoing& operator=(const ActionGoing&) = delete;
};

}  // namespace

bool HandleCommand(HWND dialog, WORD command) {
  switch (command) {
    case IDCANCEL:
    case IDC_CLOSE:
      SetResult(3);
      EndDialog(dialog, 3);
      return true;
    case IDC_INSTALL: {
      if (!shown || !shown->install) return false;
      if (actionGoing) return true;
      ActionGoing going;
      if (!LicenseAccepted(dialog)) return true;
      // The run destroys this window at its end, which ends the dialog.
      const int32_t value = shown->install(dialog);
      SetResult(value);
      if (shown->afterInstall) shown->afterInstall(value);
      return true;
    }
    case IDC_EXTRACT: {
      if (!shown || !shown->extract) return false;
      if (actionGoing) return true;
      ActionGoing going;
      if (!LicenseAccepted(dialog)) return true;
      shown->extract(dialog);
      SetResult(1);
      return true;
    }
  }
  return false;
}

bool ShowMainWindow(const MainWindowSetup& setup) {
  // The description control's class, for as long as the window is up; the
  // window cannot be made without it. A run that never shows the window never
  // loads the library.
  win::Module richEdit(win::LoadSystemLibrary(L"riched32.dll"));
  shown = &setup;
  const INT_PTR ended =
      DialogBoxParamW(setup.instance, MAKEINTRESOURCEW(setup.large ? IDD_MAIN_LARGE : IDD_MAIN),
                      GetDesktopWindow(), MainWindowProc, 0);
  shown = nullptr;
  return ended != -1;
}
