// The record of what a run puts into its working folder, so that the run
// removes just that at its end.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "safefolder/safefolder.h"
#include "stub/workdir.h"
#include "stub/workjournal.h"

// Remembers what a run is about to put into its working folder, so that the
// run removes just that at its end. Needed when "/instpath:" names a folder
// that already exists: its earlier content is the caller's and stays, bytes
// included. Construct it before the folder is created; note every file
// before it is written.
class WorkDirRecord {
 public:
  explicit WorkDirRecord(const wchar_t* folder);
  virtual ~WorkDirRecord() = default;

  // True when the run made the folder (CreateFolder made it; without that
  // call, when it did not exist at construction): removal takes all of it.
  bool FolderIsNew() const { return folderIsNew_; }

  // Makes the folder with its missing parents, refusing a path through a
  // link and an existing level of another account than Administrators,
  // SYSTEM, TrustedInstaller or this one (its files could be swapped while
  // the run uses them). The topmost level it makes gets the working
  // folder's protected access list (deeper levels inherit it); a folder that
  // existed keeps its own. Removal then takes every level made here,
  // parents included, and only when this call made them.
  safefolder::ChainResult CreateFolder(CreateFolderFn create = CreateDirectoryW);

  // Takes the folder for this run alone, for its whole life: the marker
  // (kRunMarkerName) is held open without sharing, and from here on every
  // note and set-aside is journalled in it before it happens. A run before
  // this one that never ended (its marker left, not held) is cleaned up
  // first: its files go and the caller's come back (`recovered` true).
  enum class ClaimResult { kClaimed, kBusy, kFailed, kNotRecovered };
  ClaimResult Claim(bool* recovered);

  // Writes the notes made so far to the journal; call it before the run
  // writes what it noted.
  bool CommitNotes();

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
  std::wstring Relative(const std::wstring& path) const;
  // A new folder that holds the marker: everything else goes, then the
  // marker, then the folder and the levels made above it.
  bool RemoveNewFolderAroundMarker(bool* held);
  // How many levels this run made, the folder included (for the journal).
  unsigned LevelsMade() const;
  // The folder and the levels above it that a dead run made become this
  // run's to remove.
  void TakeOverLevels(unsigned levels);

  wchar_t folder_[kWorkPathChars + 1] = {};
  wchar_t createdTop_[kWorkPathChars + 1] = {};
  bool folderIsNew_ = false;
  bool valid_ = false;
  std::set<std::wstring, NoCaseLess> files_;     // full paths
  std::set<std::wstring, NoCaseLess> folders_;   // full paths, without a trailing backslash
  std::set<std::wstring, NoCaseLess> topNames_;  // in a new folder: its entries journalled
  std::wstring aside_;                           // the folder holding what was set aside
  std::vector<std::pair<std::wstring, std::wstring>> setAside_;  // original, kept
  std::wstring asideFailure_;
  RunMarker marker_;
};
