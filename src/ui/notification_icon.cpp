#include "ui/notification_icon.h"

#include <shellapi.h>

#include <cwchar>

bool NotificationIcon::Add(HWND owner, HICON icon, const wchar_t* tip) {
  Remove();
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = owner ? owner : GetDesktopWindow();
  data.uID = 0;
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = icon;
  if (tip) wcsncpy_s(data.szTip, 128, tip, _TRUNCATE);
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (shown_) window_ = data.hWnd;
  return shown_;
}

void NotificationIcon::Remove() {
  if (!shown_) return;
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = 0;
  Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = false;
  window_ = nullptr;
}
