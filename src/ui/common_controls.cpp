// The common controls library, loaded for the first window that needs it.
#include <windows.h>
#include <commctrl.h>

#include "ui/ui_internal.h"
#include "win/win.h"

bool LoadCommonControls(DWORD classes) {
  // Not in the import table: a run that shows no window (a silent install,
  // an extraction to a folder) never loads the library nor has its classes
  // registered. The manifest's version 6 is the one loaded.
  const auto init =
      win::SystemFunction<decltype(&InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx");
  if (!init) return false;
  INITCOMMONCONTROLSEX controls = {sizeof(controls), classes};
  return init(&controls) != FALSE;
}
