// The extraction progress window and its callback.
#include <windows.h>
#include <commctrl.h>

#include "ryxzip/ryxzip.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "ui/ui_internal.h"

namespace {

// Centred over the owner (halves rounded toward zero), kept in size, brought
// to the top without reordering the owner. Without an owner (a no-prompt run)
// the screen's work area stands in for it.
void CentreOverOwner(HWND window, HWND owner) {
  RECT own = {};
  if (!owner || !GetWindowRect(owner, &own)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &own, 0);
  RECT self = {};
  GetWindowRect(window, &self);
  const int width = self.right - self.left;
  const int height = self.bottom - self.top;
  // An 800 wide owner at left 100 and a 300 wide window give 100 + 500 / 2 = 350. A window wider
  // than its owner gets a negative half and starts to the left of it.
  const int x = own.left + ((own.right - own.left) - width) / 2;
  const int y = own.top + ((own.bottom - own.top) - height) / 2;
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOOWNERZORDER);
}

INT_PTR CALLBACK ProgressProc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    CentreOverOwner(window, GetWindow(window, GW_OWNER));
    ShowWindow(window, SW_SHOW);
    // TRUE leaves the initial keyboard focus to the dialog manager.
    return TRUE;
  }
  return FALSE;
}

}  // namespace

HWND CreateProgressWindow(HWND owner) {
  LoadCommonControls(ICC_PROGRESS_CLASS);
  return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), owner,
                            ProgressProc, 0);
}

HWND GetProgressBar(HWND progressWindow) {
  return progressWindow ? GetDlgItem(progressWindow, IDC_PROGRESS_BAR) : nullptr;
}

void HoldProgressWindow(HWND progressWindow, int position, DWORD milliseconds) {
  if (HWND bar = GetProgressBar(progressWindow)) SendMessageW(bar, PBM_SETPOS, position, 0);
  const DWORD start = GetTickCount();
  for (;;) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
    // 32.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) break;
    // Wakes for a message or when the rest of the time is over; the loop then works out what is
    // left.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    MSG msg;
    // The queue is emptied before the next wait, which wakes for newly arrived input and not for
    // messages already seen there.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageW(progressWindow, &msg)) DispatchMessageW(&msg);
    }
  }
}

bool OnExtractProgress(void* userData, const ryxzip::ZIP_ExtractProgress* progress) {
  HWND bar = static_cast<HWND>(userData);
  if (bar && progress && progress->count > 0) {
    // Entry 2 of 3 gives 66, so the bar reaches its final position through HoldProgressWindow.
    const double share =
        static_cast<double>(progress->index) / static_cast<double>(progress->count);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(share * 100.0)), 0);
  }
  return true;
}
