#include "ui/resources/resource.h"
#include "ui/ui.h"

namespace {

INT_PTR CALLBACK UsageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void ShowUsageDialog(HINSTANCE instance) {
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_USAGE), GetDesktopWindow(), UsageProc, 0);
}
