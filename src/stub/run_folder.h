// The folders of a run: the working folder it extracts into, and the
// caller's current folder it puts back.
#pragma once

#include <windows.h>

#include <optional>

#include "stub/setup_launch.h"
#include "stub/workrecord.h"

class RyxPkg;
struct RunOptions;
namespace ryxzip {
class ZIP_File;
}

// The process's current folder at the start of the run, put back on every
// way out after it was saved: a folder cannot be removed while it is
// current, and a caller of a window run goes on in its own folder. When it
// cannot be put back (another program removed it meanwhile) the system
// folder becomes current instead, so the working folder is never left
// current.
class SavedFolder {
 public:
  SavedFolder();
  ~SavedFolder() { Restore(); }
  SavedFolder(const SavedFolder&) = delete;
  SavedFolder& operator=(const SavedFolder&) = delete;
  const wchar_t* Path() const { return path_; }
  // False when the system folder had to stand in.
  bool Restore();

 private:
  wchar_t path_[MAX_PATH] = {};
};

// The working folder of a run and how it goes at the end: a folder the run
// made (a new temporary one, or an "/instpath:" folder that did not exist) is
// removed whole; an "/instpath:" folder that existed keeps everything but
// what the run put into it. An "/instpath:" folder is the run's alone while
// it lasts, and the setup utility is held from its extraction to its start.
// An extract run's folder is only named (it is the user's).
class WorkingFolder {
 public:
  WorkingFolder(const RunOptions& options, const RyxPkg& package, const ryxzip::ZIP_File& archive)
      : options_(options), package_(package), archive_(archive) {}
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // The "/instpath:" folder given, or a new temporary one without it.
  // reason: an error line of its own for a refused "/instpath:" folder.
  bool CreateForInstall(const wchar_t* given, const wchar_t** reason);
  void UseGiven(const wchar_t* folder);
  const wchar_t* Path() const { return path_; }
  // An earlier run in the folder had not ended: its files went, the
  // caller's came back.
  bool Recovered() const { return recovered_; }
  // Another run holds the "/instpath:" folder.
  bool Busy() const { return busy_; }

  // Notes a file the run writes beside the archive's entries.
  void Note(const wchar_t* relativePath);
  // Every name the extraction and the configuration step will write, before
  // either writes: the caller's files by those names go aside now. False
  // (with the file named) when one of them cannot.
  bool NoteRunFiles(const wchar_t** failedFile);
  // Right after the extraction: the utility it wrote is held until it starts.
  void HoldUtility();
  HeldSetupUtility* Utility() { return &utility_; }
  // Given `held`, what is still open somewhere stays (and `held` says so)
  // instead of going at the next restart.
  void Remove(bool* held = nullptr);
  // The end of an install run. The utility has ended, but a file it (or
  // something it started) had open may be let go a moment later: the folder
  // goes at once, only what is still held is tried again in short steps for
  // up to two seconds, and what is held even then goes at the next restart.
  void RemoveWhenReleased();

 private:
  bool Claim(const wchar_t** reason);

  static constexpr size_t kReasonChars = MAX_PATH + 128;
  const RunOptions& options_;
  const RyxPkg& package_;
  const ryxzip::ZIP_File& archive_;
  wchar_t path_[MAX_PATH + 1] = {};
  wchar_t reason_[kReasonChars] = {};
  bool recovered_ = false;
  bool busy_ = false;
  std::optional<WorkDirRecord> record_;
  HeldSetupUtility utility_;
};
