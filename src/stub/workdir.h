// The working folder of a run: making it, and removing a folder with
// everything in it. A folder with its parents is made as a checked chain
// (safefolder::FolderChain). What a run puts into an existing folder is
// recorded by WorkDirRecord (workrecord.h).
#pragma once

#include <windows.h>

// Folder paths are at most 260 characters, without the long-path prefix.
inline constexpr int kWorkPathChars = MAX_PATH;

// Creates a new, empty folder named by a fresh GUID ("{XXXXXXXX-XXXX-...}")
// under the user's temporary folder and writes its path into `buffer`.
// A capacity below 260 characters makes nothing and gives false.
bool CreateTempWorkDir(wchar_t* buffer, int capacity);

// Deletes the folder's content and the folder. Read-only and system
// attributes are cleared first; what cannot be deleted now is registered for
// deletion at the next restart. A junction or symbolic link is removed as a
// link: what it points at is never entered. False only when the folder
// cannot be searched. Given `held`, what cannot be deleted now (still open
// somewhere) stays where it is instead and `held` becomes true.
bool RemoveDirectoryTree(const wchar_t* path, bool* held = nullptr);

// Deletes one file that is not a folder, with the tree's rules: a link goes
// as a link, read-only and system attributes are cleared first, and what
// cannot be deleted now goes at the next restart (or, given `held`, stays
// and `held` becomes true). False only when even the restart refuses it.
bool RemoveOneFile(const wchar_t* path, DWORD attributes, bool* held = nullptr);

// How the working folder is created, for the folder's access control: the
// real folder creation, or a test's stand-in that looks at what it is given.
using CreateFolderFn = BOOL(WINAPI*)(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);

// The working folder's access control list: protected (nothing inherited
// from the temporary folder, which the user's own unelevated programs can
// write to), full control for Administrators and SYSTEM only, passed on to
// everything created inside.
inline constexpr const wchar_t* kWorkDirSddl = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// `CreateTempWorkDir` under a given temporary folder (with or without its
// trailing backslash), creating the folder through `create`.
bool CreateWorkDirIn(const wchar_t* tempFolder, wchar_t* buffer, int capacity,
                     CreateFolderFn create = CreateDirectoryW);

// The folder of "/instpath:" as the run uses it: only a full path with a
// drive letter ("C:\inst", "C:/inst") is taken, made absolute and plain
// ("C:\inst\..\x" gives "C:\x"). A relative or drive-relative folder would
// be made and cleaned in whatever folder is current: false.
bool ResolveInstallFolder(const wchar_t* given, wchar_t* full, int capacity);
