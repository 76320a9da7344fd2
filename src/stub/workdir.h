// The working folder of a run: making it, making a folder with its parents,
// and removing a folder with everything in it.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "safefolder/safefolder.h"

// Folder paths are at most 260 characters, without the long-path prefix.
inline constexpr int kWorkPathChars = MAX_PATH;

// Creates a new, empty folder named by a fresh GUID ("{XXXXXXXX-XXXX-...}")
// under the user's temporary folder and writes its path into `buffer`.
// A capacity below 260 characters makes nothing and gives false.
bool CreateTempWorkDir(wchar_t* buffer, int capacity);

// Makes `path` and every missing parent; true also when it already exists.
bool CreateDirectoryTree(const wchar_t* path);

// Deletes the folder's content and the folder. Read-only and system
// attributes are cleared first; what cannot be deleted now is registered for
// deletion at the next restart. A junction or symbolic link is removed as a
// link: what it points at is never entered. False only when the folder
// cannot be searched. Given `held`, what cannot be deleted now (still open
// somewhere) stays where it is instead and `held` becomes true.
bool RemoveDirectoryTree(const wchar_t* path, bool* held = nullptr);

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

// Remembers what a run is about to put into its working folder, so that the
// run removes just that at its end. Needed when "/instpath:" names a folder
// that already exists: its earlier content is the caller's and stays, bytes
// included. Construct it before the folder is created; note every file
// before it is written.
class WorkDirRecord {
 public:
  explicit WorkDirRecord(const wchar_t* folder);
  virtual ~WorkDirRecord() = default;

  // True when the folder did not exist at construction: the run made it, and
  // removal takes all of it.
  bool FolderIsNew() const { return folderIsNew_; }

  // Makes the folder with its missing parents, refusing a path through a
  // link. The topmost level it makes gets the working folder's protected
  // access list (deeper levels inherit it); a folder that existed keeps its
  // own. Removal then takes every level made here, parents included.
  safefolder::ChainResult CreateFolder(CreateFolderFn create = CreateDirectoryW);

  // Notes a file the run is about to write, relative to the folder ('\' or
  // '/' separators), with its missing parent folders. A name that is absolute,
  // climbs out with "..", passes through a link or does not fit 260
  // characters is not noted (and so never removed): false. Something of the
  // caller's in the way (a file by that name, or a file or folder where the
  // run needs the other) is set aside first, into a protected folder inside
  // the working folder, and put back by RemoveCreated; when it cannot be
  // moved, false and SetAsideFailure names it.
  bool NoteFile(const wchar_t* relativePath);

  // The caller's file that could not be set aside ("" when none): the run
  // must not write.
  const wchar_t* SetAsideFailure() const { return asideFailure_.c_str(); }

  // Removes what was noted and was not there before (a noted folder with all
  // its content), or the whole folder when it is new, and puts back what was
  // set aside. True when every removal succeeded or was handed to Windows
  // for the next restart. Given `held`, what is still open somewhere stays
  // instead, as with RemoveDirectoryTree, and what was set aside waits for
  // the call that hears of nothing held.
  bool RemoveCreated(bool* held = nullptr);

 private:
  struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  bool SetAside(const std::wstring& path);
  bool PutBack();

  wchar_t folder_[kWorkPathChars + 1] = {};
  wchar_t createdTop_[kWorkPathChars + 1] = {};
  bool folderIsNew_ = false;
  bool valid_ = false;
  std::set<std::wstring, NoCaseLess> files_;    // full paths
  std::set<std::wstring, NoCaseLess> folders_;  // full paths, without a trailing backslash
  std::wstring aside_;                          // the folder holding what was set aside
  std::vector<std::pair<std::wstring, std::wstring>> setAside_;  // original, kept
  std::wstring asideFailure_;
};
