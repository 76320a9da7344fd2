// Component log: the main log "ryxsetup.log", shared by every package run on
// the machine, and the optional verbose log of one run, both appended to in
// the ANSI code page.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// First argument of WriteLine: which files get the line, and whether the
// verbose log gets the located prefix (time, source file, line).
enum LogRoute : int {
  ROUTE_MAIN = 0,
  ROUTE_VERBOSE_LOCATED = 1,
  ROUTE_VERBOSE = 2,
  ROUTE_BOTH_LOCATED = 3,
  ROUTE_BOTH = 4,
};

// Second argument of WriteLine: the level word in front of the message.
enum LogLevel : unsigned {
  LEVEL_NONE = 0,
  LEVEL_WARNING = 1,
  LEVEL_ERROR = 2,
  LEVEL_CRITICAL = 3,
};

inline constexpr int LOG_OK = 0;
inline constexpr int LOG_ERR_CLOSE = 102;  // a file handle failed to close
inline constexpr int LOG_ERR_OPEN = 103;   // a log file failed to open or to be created
inline constexpr int LOG_ERR_PATH = 104;   // a log folder does not fit in 260 characters

// The machine's log folder: the main log's, and the verbose log's of an
// install run. It may hold environment references, as every folder of the
// log may.
inline constexpr wchar_t kLogFolder[] = L"%systemdrive%\\ryxsystem\\log\\";

// One log file.
struct LogTarget {
  wchar_t folder[MAX_PATH];  // expanded, ends with a backslash
  wchar_t fileName[256];
  int open;  // 1 once Open has opened the file
  HANDLE file;
  int turnMissed;  // 1 while the file's last piece went out without its turn
};

class CCmpLog {
 public:
  // The main log goes to "ryxsetup.log" in kLogFolder. Folders
  // may hold environment references; a missing final backslash is added.
  CCmpLog(const wchar_t* verboseFileName, const wchar_t* verboseFolder);
  // Same, with the main log's folder given (tests keep their files apart).
  CCmpLog(const wchar_t* verboseFileName, const wchar_t* verboseFolder, const wchar_t* mainFolder);

  // Virtual operations, in this order.
  // Closes what is still open.
  virtual ~CCmpLog();
  // With the verbose flag the verbose log first; when it fails the main log
  // stays closed too. LOG_ERR_OPEN also when construction recorded
  // LOG_ERR_PATH: such a log opens and writes nothing.
  virtual int Open();
  virtual int Close();
  virtual void WriteHeader();
  // Each file gets its level word or prefix and the message as one write.
  // A located line without a source file shows an empty name.
  virtual void WriteLine(LogRoute route, LogLevel level, const wchar_t* sourceFile, int sourceLine,
                         const wchar_t* format, ...);
  virtual void WriteFooter(int returnCode);
  // Called once, before Open.
  virtual CCmpLog* SetVerbose(int flag);

  // The stub's own version, shown in the verbose header; not owned.
  void SetStubVersion(const wchar_t* text) { stubVersion_ = text; }
  // True while the step trace's last line has no line end yet: a step was
  // announced and waits for its "Done." or "Failed!".
  bool VerboseLineOpen() const { return verboseLineOpen_; }
  // LOG_OK, or LOG_ERR_PATH when a folder did not fit at construction.
  int GetStatus() const { return status_; }
  // Full path of target 0 (main) or 1 (verbose); false when there is none.
  bool GetTargetPath(std::size_t index, wchar_t* buffer, std::size_t capacity) const;

  CCmpLog(const CCmpLog&) = delete;
  CCmpLog& operator=(const CCmpLog&) = delete;

 private:
  const wchar_t* stubVersion_ = nullptr;
  int status_ = LOG_OK;
  std::vector<LogTarget> targets_;  // [0] main, [1] verbose
  int verbose_ = 0;
  bool verboseLineOpen_ = false;

  int CloseTargets();
  // An opened target, null otherwise.
  LogTarget* OpenedTarget(std::size_t index);
};

// The running program's file name with extension, no drive or folders.
bool GetProgramFileName(wchar_t* buffer, std::size_t capacity);
// The running program's file version "a.b.c.d"; false when capacity < 10 or
// the program has no version resource.
bool GetProgramFileVersion(wchar_t* buffer, std::size_t capacity);
// Local date (system locale's short date) and 24-hour time: "date time".
bool FormatLogDateTime(wchar_t* buffer, std::size_t capacity);
// The time part alone.
bool FormatLogTime(wchar_t* buffer, std::size_t capacity);
