// The working folder of a run: making it, making a folder with its parents,
// and removing a folder with everything in it.
#pragma once

#include <windows.h>

#include <set>
#include <string>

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

// Remembers what a run is about to put into its working folder, so that the
// run removes just that at its end. Needed when "/instpath:" names a folder
// that already exists: its earlier content is the caller's and stays.
// Construct it before the folder is created; note every file before it is
// written.
class WorkDirRecord {
 public:
  explicit WorkDirRecord(const wchar_t* folder);
  virtual ~WorkDirRecord() = default;

  // True when the folder did not exist at construction: the run made it, and
  // removal takes all of it.
  bool FolderIsNew() const { return folderIsNew_; }

  // Notes a file the run is about to write, relative to the folder ('\' or
  // '/' separators), with its missing parent folders. A name that is absolute,
  // climbs out with "..", passes through a link or does not fit 260
  // characters is not noted (and so never removed): false.
  bool NoteFile(const wchar_t* relativePath);

  // Removes what was noted and was not there before (a noted folder with all
  // its content), or the whole folder when it is new. True when every removal
  // succeeded or was handed to Windows for the next restart. Given `held`,
  // what is still open somewhere stays instead, as with RemoveDirectoryTree.
  bool RemoveCreated(bool* held = nullptr) const;

 private:
  struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  wchar_t folder_[kWorkPathChars + 1] = {};
  bool folderIsNew_ = false;
  bool valid_ = false;
  std::set<std::wstring, NoCaseLess> files_;    // full paths
  std::set<std::wstring, NoCaseLess> folders_;  // full paths, without a trailing backslash
};
