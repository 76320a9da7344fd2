// The package contents view: every archive entry with its date, time and size.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "ui/ui_internal.h"

namespace {

// Pixels, frame included: both the size the view opens with and the smallest it can be dragged to.
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 200;

void InsertColumn(HWND list, int index, UINT textId, int width, int format) {
  wchar_t text[64] = {};
  LoadResourceString(textId, text, 64);
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = format;
  column.cx = width;
  column.pszText = text;
  SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

// The cast is needed because LVITEMW serves reading and writing alike; this message only reads the
// text.
void SetCell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void FillList(HWND list, const ryxzip::ZIP_File& archive) {
  for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
    const ryxzip::ZIP_FileEntry* entry = archive.GetEntry(i);
    if (!entry) continue;
    // The name as the extraction writes it: the archive's one reading of it.
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    // The row comes from the list's own count, not from `i`, so skipped entries leave no gap: if
    // entry 2 is null, entry 3 lands in row 2.
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = entry->wideName;
    int row =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Without a row there is nothing to hang the other cells on; the remaining entries are still
    // tried.
    if (row < 0) continue;

    wchar_t date[256], time[256];
    FormatEntryDateTime(*entry, date, time, 256);
    SetCell(list, row, 1, date);
    SetCell(list, row, 2, time);
    SetCell(list, row, 3, std::to_wstring(entry->uncompressedSize));
  }
}

// The dialog's parameter is the archive to list.
INT_PTR CALLBACK ContentsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, IDC_CONTENTS_LIST);
      InsertColumn(list, 0, IDS_COL_FILENAME, 125, LVCFMT_LEFT);
      InsertColumn(list, 1, IDS_COL_DATE, 80, LVCFMT_LEFT);
      InsertColumn(list, 2, IDS_COL_TIME, 80, LVCFMT_LEFT);
      InsertColumn(list, 3, IDS_COL_SIZE, 80, LVCFMT_RIGHT);
      // Filled after the columns exist, since the date, time and size cells go into columns 1 to
      // 3. The archive is read only here; later messages carry something else in lParam.
      FillList(list, *reinterpret_cast<const ryxzip::ZIP_File*>(lParam));
      // The change of size brings WM_SIZE, which fits the list to the dialog.
      SetWindowPos(dialog, nullptr, 0, 0, kMinWidth, kMinHeight, SWP_NOMOVE | SWP_NOZORDER);
      return TRUE;
    }
    case WM_SIZE: {
      RECT client;
      GetClientRect(dialog, &client);
      // A client rectangle starts at 0,0, so its right and bottom are the width and height.
      MoveWindow(GetDlgItem(dialog, IDC_CONTENTS_LIST), 0, 0, client.right, client.bottom, TRUE);
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = kMinWidth;
      info->ptMinTrackSize.y = kMinHeight;
      return TRUE;
    }
    case WM_COMMAND:
      // The shared handler ends this dialog on IDCANCEL.
      return HandleCommand(dialog, LOWORD(wParam)) ? TRUE : FALSE;
  }
  return FALSE;
}

}  // namespace

// Both buffers hold `capacity` characters and come back empty when the stored value is no valid
// date: a dosDate of 0 has month 0 and day 0. No time zone is applied, so 0x5A21 with 0x6000 shows
// as 1 January 2025, 12:00:00, in the system locale's format.
void FormatEntryDateTime(const ryxzip::ZIP_FileEntry& entry, wchar_t* date, wchar_t* time,
                         int capacity) {
  date[0] = time[0] = L'\0';
  FILETIME ft;
  SYSTEMTIME st;
  if (DosDateTimeToFileTime(static_cast<WORD>(entry.dosDate), static_cast<WORD>(entry.dosTime),
                            &ft) &&
      FileTimeToSystemTime(&ft, &st)) {
    GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, capacity);
    GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &st, nullptr, time, capacity);
  }
}

void ShowContentsView(HWND owner, HINSTANCE instance, const ryxzip::ZIP_File& archive) {
  LoadCommonControls(ICC_LISTVIEW_CLASSES);
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CONTENTS), owner, ContentsProc,
                  reinterpret_cast<LPARAM>(&archive));
}
