// Pieces shared by the windows of the ui folder.
#pragma once

#include <windows.h>

#include "definition/ryxpkg.h"
#include "ryxzip/ryxzip.h"

// The command handler of the main window, the usage dialog and the contents
// view. True when the command was handled.
bool HandleCommand(HWND dialog, WORD command);

// An archive entry's stored DOS date and time (no time-zone conversion) in
// the system default locale's short date and time formats. Both texts stay
// empty when the stored values are no date.
void FormatEntryDateTime(const ryxzip::ZIP_FileEntry& entry, wchar_t* date, wchar_t* time,
                         int capacity);

// Registers the common control classes (ICC_ flags) a window's template
// names, loading the common controls library from the system folder the
// first time; call it before the window is made. False when the library or
// the classes are not there (the window then cannot be made either).
bool LoadCommonControls(DWORD classes);

// The package contents view (template 105) of the archive, modal to the owner.
void ShowContentsView(HWND owner, HINSTANCE instance, const ryxzip::ZIP_File& archive);

// The license agreement (template 114) with the package's license text:
// 1 accepted, 0 declined.
INT_PTR ShowLicenseDialog(HWND owner, HINSTANCE instance, const RyxPkg& package);
