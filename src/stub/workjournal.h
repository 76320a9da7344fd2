// The run's claim on an "/instpath:" folder and the journal of what it put
// there, kept on disk so that a run that never reached its end (killed by
// its caller's time limit) can be cleaned up by the next one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/win.h"

// The file a run keeps open, unshared, in its "/instpath:" folder for its
// whole life: while it is held no other run uses the folder.
inline constexpr wchar_t kRunMarkerName[] = L".ryxrun";

// A name relative to the working folder ('\' or '/' separators; a trailing
// one names a folder) that the extraction would write: it stays inside the
// folder and names no device (ryxzip::IsSafeEntryName), and it is no second
// spelling of another name (no empty component, none of only dots and
// blanks: ryxzip::HasFoldedComponent). The second check matters here as it
// does to the extraction: the journal is matched by the text of its names
// (a name set aside is not removed as the run's own), and a second spelling
// of a name would escape that match. Only such names are noted, and only
// such names of a journal read back from disk are acted on, so nothing
// outside the folder is ever removed.
bool IsSafeRelativePath(const wchar_t* path);

// One line of the journal. kind 'A': the folder holding what was set aside
// (its name in the working folder); 'K': the caller's `path` went to the
// set-aside folder as number `index`; 'F' and 'D': a file or folder the run
// makes (it and everything below it are the run's). Every line is written
// before the step it names, so a run killed at any point leaves a journal
// that covers what it did.
struct JournalRecord {
  wchar_t kind = 0;
  unsigned index = 0;
  std::wstring path;
};

// The marker: created or opened without sharing (and never through a link or
// a second name), holding the journal as UTF-16 lines.
class RunMarker {
 public:
  enum class Claim {
    kClaimed,  // the folder is this run's
    kBusy,     // another run holds it
    kFailed,   // no marker could be made, or one left there was planted
  };
  RunMarker() = default;
  // A marker whose journal is empty goes with the object; one that still
  // names something stays for the next run.
  ~RunMarker();
  RunMarker(const RunMarker&) = delete;
  RunMarker& operator=(const RunMarker&) = delete;

  Claim Open(const wchar_t* folder);
  bool Held() const { return file_.Valid(); }
  // The journal a run before this one left (empty when it ended properly);
  // only a marker whose owner is Administrators, SYSTEM, TrustedInstaller
  // or this account is read. Lines cut short by the end of the file are
  // not taken.
  std::vector<JournalRecord> Records();
  // Lines wait in memory until Commit, which writes them all at once.
  void Append(wchar_t kind, const std::wstring& path, unsigned index = 0);
  bool Commit();
  // Empties the journal (what it named is dealt with).
  bool Clear();
  // The run has ended: the journal is emptied, the marker deleted and let go.
  void Finish();

 private:
  win::Handle file_;
  std::wstring path_;
  std::wstring pending_;
};

// Finishes the clean-up of a run that did not end, from its journal: the
// files and folders it made go (never through a link), then the caller's
// files come back from the set-aside folder (only one of Administrators,
// SYSTEM, TrustedInstaller or this account). A name whose set-aside copy is
// no longer there is left as it is: the caller's file never went, or is
// back. False when something could not be put back; then what is left
// stays named in the journal for another try. `newLevels`: the levels the
// dead run made, the folder included (0: the folder was there before it).
bool RecoverStrandedRun(const wchar_t* folder, const std::vector<JournalRecord>& records,
                        unsigned* newLevels);
