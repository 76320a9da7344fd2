// Pieces shared by the windows of the ui folder.
#pragma once

#include <windows.h>

// The command handler of the main window, the usage dialog and the contents
// view. True when the command was handled.
bool HandleCommand(HWND dialog, WORD command);

// The package contents view (template 105), modal to the owner.
void ShowContentsView(HWND owner);

// The license agreement (template 114): 1 accepted, 0 declined.
INT_PTR ShowLicenseDialog(HWND owner);
