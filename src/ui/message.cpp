#include "ui/ui.h"

#include <memory>

namespace {
constexpr int kMessageChars = 32768;
}

int LoadResourceString(UINT id, wchar_t* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = L'\0';
  int n = LoadStringW(GetModuleHandleW(nullptr), id, buffer, capacity);
  return n > 0 ? n : 0;
}

std::unique_ptr<wchar_t[]> LoadResourceText(UINT id) {
  auto text = std::make_unique<wchar_t[]>(kMessageChars);
  LoadResourceString(id, text.get(), kMessageChars);
  return text;
}

void ShowMessage(HWND owner, UINT textId, UINT captionId, UINT style) {
  auto text = LoadResourceText(textId);
  auto caption = LoadResourceText(captionId);
  MessageBoxW(owner, text.get(), caption.get(), style);
}
