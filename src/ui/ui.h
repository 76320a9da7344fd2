// The stub's windows and message boxes. They hold no state of the run: what
// a window shows and what its buttons may do come in as parameters.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

class RyxPkg;
namespace ryxzip {
class ZIP_File;
struct ZIP_ExtractProgress;
}  // namespace ryxzip

// Message box from two string-table ids (each loaded into 32,768 characters);
// the answer is not used. The caption is string 1 for every message but the
// media warning before a restart, which has its own (712).
void ShowMessage(HWND owner, UINT textId, UINT captionId, UINT style);

// A string of the program's own resources in a buffer the longest text of
// the string table fits (32,768 characters); empty when the id is missing.
std::unique_ptr<wchar_t[]> LoadResourceText(UINT id);

// Loads a string of the program's own resources; empty when the id is missing.
// Returns the length copied (the buffer is always terminated when capacity > 0).
int LoadResourceString(UINT id, wchar_t* buffer, int capacity);

// The command-line usage dialog (template 108), modal, owned by the desktop.
void ShowUsageDialog(HINSTANCE instance);

// What the main package window shows and what its commands do. The package
// and the archive are only read; the actions are the caller's runs.
struct MainWindowSetup {
  HINSTANCE instance = nullptr;
  const RyxPkg* package = nullptr;
  const ryxzip::ZIP_File* archive = nullptr;
  HICON smallIcon = nullptr;
  HICON bigIcon = nullptr;
  bool large = false;  // template 115 instead of 101
  // Install: the install run with the window as its owner; returns the run
  // result. Then, with that result recorded, afterInstall (the restart when
  // the result asks for one and it is allowed).
  std::function<int32_t(HWND owner)> install;
  std::function<void(int32_t result)> afterInstall;
  // Extract...: the extract run with the window as its owner.
  std::function<void(HWND owner)> extract;
  // Receives the run result of the window's commands (3 closed or declined,
  // 1 after an extraction, the install run's result); untouched otherwise.
  int32_t* result = nullptr;
};

// The main package window, modal, owned by the desktop. While one of its
// runs goes, Install and Extract... start no other. False when the window
// could not be made at all (no display: a service, session 0).
bool ShowMainWindow(const MainWindowSetup& setup);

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
