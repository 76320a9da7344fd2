// Test support on the Wine side: Unix commands, scratch folders, drive
// letters defined through Wine's mount manager, and the list of deletions
// pending for the next restart.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wineside {

// The Unix path of a Windows path (empty when Wine cannot map it).
std::string UnixPath(const std::wstring& windowsPath);

// Runs a Unix program with arguments and waits for it; true on exit code 0.
bool RunUnix(const std::vector<std::string>& argv);

// A Unix symbolic link at `link` pointing at `target` (both Windows paths).
bool MakeSymlink(const std::wstring& target, const std::wstring& link);

// A fresh folder under C:\ for one test, removed with "rm -rf" at the end
// (which never follows links), whatever the test left in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Writes a small file; false when it cannot be created.
bool WriteFile(const std::wstring& path, const char* text = "data");
bool Exists(const std::wstring& path);

// A drive letter defined for the life of the object, then put back as it
// was. `unixFolder` is the drive's root; a folder that does not exist stands
// for a drive without a medium. Types: DRIVE_CDROM, DRIVE_REMOVABLE,
// DRIVE_FIXED.
class WineDrive {
 public:
  WineDrive(wchar_t letter, UINT type, const std::string& unixFolder);
  ~WineDrive();
  WineDrive(const WineDrive&) = delete;
  WineDrive& operator=(const WineDrive&) = delete;
  bool Defined() const { return defined_; }

 private:
  wchar_t letter_;
  bool defined_ = false;
  UINT previousType_ = DRIVE_NO_ROOT_DIR;
  std::string previousFolder_;
};

// A drive letter that is not in use.
wchar_t FreeDriveLetter();

// Paths registered for deletion at the next restart (the "\??\" prefix
// removed), in registry order.
std::vector<std::wstring> PendingDeletions();
// Drops every pending operation whose source lies under `prefix`.
void ForgetPendingUnder(const std::wstring& prefix);
// Pending deletions a test caused are dropped again, whatever its outcome.
struct PendingGuard {
  std::wstring prefix;
  ~PendingGuard() { ForgetPendingUnder(prefix); }
};

}  // namespace wineside
