// The license agreement dialog: the package's license text, Accept or Cancel.
#include <windows.h>

#include <memory>

#include "ui/resources/resource.h"
#include "ui/ui_internal.h"

namespace {

void FillLicenseText(HWND dialog, const RyxPkg& package) {
  uint32_t size = 0;
  if (!package.GetLicenseText(nullptr, &size) || size == 0) return;
  std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
  if (!text || !package.GetLicenseText(text.get(), &size)) return;
  // The text ends at its first zero byte (the fetch zero-fills the buffer).
  size_t length = strnlen(text.get(), size);
  // Each line feed becomes CR LF, so that text written with line feeds
  // shows one line per line.
  std::unique_ptr<char[]> shown(new (std::nothrow) char[length * 2 + 1]);
  if (!shown) return;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') shown[n++] = '\r';
    shown[n++] = text[i];
  }
  shown[n] = '\0';
  SetDlgItemTextA(dialog, IDC_LICENSE_TEXT, shown.get());
}

// The dialog's parameter is the package whose license it shows.
INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      FillLicenseText(dialog, *reinterpret_cast<const RyxPkg*>(lParam));
      return TRUE;  // the dialog manager places the focus
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

INT_PTR ShowLicenseDialog(HWND owner, HINSTANCE instance, const RyxPkg& package) {
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_LICENSE), owner, LicenseProc,
                         reinterpret_cast<LPARAM>(&package));
}
