// The stub's windows and message boxes.
#pragma once

#include <windows.h>

// Message box from two string-table ids (each loaded into 32,768 characters);
// the answer is not used. Every caller passes caption id 1.
void ShowMessage(HWND owner, UINT textId, UINT captionId, UINT style);

// Loads a string of the program's own resources; empty when the id is missing.
// Returns the length copied (the buffer is always terminated when capacity > 0).
int LoadResourceString(UINT id, wchar_t* buffer, int capacity);

// The command-line usage dialog (template 108), modal, owned by the desktop.
void ShowUsageDialog(HINSTANCE instance);

// The main package window, modal, owned by the desktop: template 115 when
// `large`, else 101. Its commands set the run result.
void ShowMainWindow(HINSTANCE instance, bool large);
