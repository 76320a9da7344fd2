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

namespace ryxzip {
struct ZIP_ExtractProgress;
}

// The extraction progress window (template 110): modeless, centred over its
// owner (over the screen's work area without one) and shown. Null when it
// cannot be made.
HWND CreateProgressWindow(HWND owner);
// The window's progress bar (control 1011), or null.
HWND GetProgressBar(HWND progressWindow);
// Sets the bar to `position` and keeps the window's messages flowing for
// `milliseconds`, so that it paints its final state before it goes.
void HoldProgressWindow(HWND progressWindow, int position, DWORD milliseconds);

// The extraction callback: userData is the progress bar or null. Sets the bar
// to the whole part of index / count * 100 before each entry; never stops
// the extraction.
bool OnExtractProgress(void* userData, const ryxzip::ZIP_ExtractProgress* progress);

// The shell's folder picker for an extraction, opened on the package's own
// folder; true with the chosen path in `path` (260 characters).
bool BrowseForExtractFolder(HWND owner, wchar_t* path);
