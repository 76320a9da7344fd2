/*
 * Runs the modal usage dialog and passes its commands to the shared HandleCommand, leaving other
 * messages to the dialog manager's default handling.
 */
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "ui/ui_internal.h"

namespace {

INT_PTR CALLBACK UsageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) return HandleCommand(dialog, LOWORD(wParam)) ? TRUE : FALSE;
  return FALSE;
}

}  // namespace

void ShowUsageDialog(HINSTANCE instance) {
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_USAGE), GetDesktopWindow(), UsageProc, 0);
}
