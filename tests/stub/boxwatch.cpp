/*
 * Polls the top-level windows of this process on a second thread and answers visible dialog boxes
 * whose title equals the caption. Run repeats CloseOne, which finds a box, reads its text, records
 * it and then presses its first visible button. The recorded texts are shared between the threads
 * under the mutex, and an atomic flag ends the loop. Stop joins the thread, so Texts called after
 * it returns the final list.
 */
#include "stub/boxwatch.h"

namespace {

struct Search {
  const std::wstring* caption;
  HWND found = nullptr;
};

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || ClassOf(window) != L"#32770" ||
      WindowText(window) != *search->caption) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

// The message text is the box's longest static text (the icon is a static
// without text).
BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  auto* text = reinterpret_cast<std::wstring*>(param);
  if (ClassOf(child) == L"Static") {
    std::wstring t = WindowText(child);
    if (t.size() > text->size()) *text = t;
  }
  return TRUE;
}

BOOL CALLBACK FindButton(HWND child, LPARAM param) {
  if (ClassOf(child) != L"Button" || !IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

}  // namespace

MessageBoxWatch::MessageBoxWatch(std::wstring caption) : caption_(std::move(caption)) {
  thread_ = std::thread([this] { Run(); });
}

MessageBoxWatch::~MessageBoxWatch() { Stop(); }

void MessageBoxWatch::Stop() {
  // A second call, such as the destructor's after an explicit Stop, finds the thread already
  // joined and returns.
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
}

std::vector<std::wstring> MessageBoxWatch::Texts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

bool MessageBoxWatch::CloseOne() {
  Search search{&caption_};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  std::wstring text;
  EnumChildWindows(search.found, CollectText, reinterpret_cast<LPARAM>(&text));
  HWND button = nullptr;
  EnumChildWindows(search.found, FindButton, reinterpret_cast<LPARAM>(&button));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the button is pressed, because the press lets the blocked thread go on and
    // it may call Texts at once.
    texts_.push_back(text);
  }
  // The button's own command, as a click would send it.
  if (button) {
    SendMessageW(search.found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  } else {
    SendMessageW(search.found, WM_CLOSE, 0, 0);
  }
  // Wait until it is gone, so that it is not counted twice.
  for (int i = 0; i < 500 && IsWindow(search.found); ++i) Sleep(10);
  return true;
}

void MessageBoxWatch::Run() {
  while (!stop_) {
    if (!CloseOne()) Sleep(20);
  }
  // A box that came up after the last poll, but before the flag was seen, is still caught here.
  CloseOne();
}
