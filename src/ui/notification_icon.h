// The taskbar notification icon of an install run.
#pragma once

#include <windows.h>

// The taskbar notification icon that stands for a run's window (the
// desktop's when it has none) while the setup utility runs. Only icon and
// tip are set, so it sends the window no messages.
class NotificationIcon {
 public:
  NotificationIcon() = default;
  ~NotificationIcon() { Remove(); }
  NotificationIcon(const NotificationIcon&) = delete;
  NotificationIcon& operator=(const NotificationIcon&) = delete;
  // False when it could not be added; the tip is cut to 127 characters.
  bool Add(HWND owner, HICON icon, const wchar_t* tip);
  void Remove();

 private:
  HWND window_ = nullptr;
  bool shown_ = false;
};
