// Folders that the elevated stub makes and writes into where other accounts
// may create folders as well (the root of the system drive, a caller's
// installation folder): made with a protected access list, and never
// reached through a junction, a symbolic link or a folder another account
// planted there.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace safefolder {

// How a folder is created: the real creation, or a test's stand-in that
// looks at the security it is handed.
using CreateFolderFn = BOOL(WINAPI*)(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);

// The logs and the definition copies: full control for Administrators and
// SYSTEM, read and execute for Users (support staff read the records),
// passed on to everything inside, nothing inherited from the drive's root.
inline constexpr const wchar_t* kRecordSddl =
    L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

enum class ChainResult {
  kReady,         // every level exists and was checked
  kLink,          // a level is a junction, a symbolic link or no folder
  kForeignOwner,  // a level belongs to an account that may not hold it
  kNotMade,       // the path is not absolute, or a level could not be made
};

struct ChainOptions {
  // Security of the topmost level this call creates (deeper levels inherit
  // from it); null: the system's default.
  const wchar_t* sddl = nullptr;
  // Refuse existing levels owned by anyone but Administrators, SYSTEM,
  // TrustedInstaller or the account this process runs as, where the owner
  // can be read.
  bool checkOwner = false;
  CreateFolderFn create = CreateDirectoryW;
};

// A folder chain made and checked from the root down ("X:\a\b" or
// "\\server\share\a"; '\' or '/'). Every level stays open without delete
// sharing until the object goes, so none of them can be renamed or swapped
// for a link while the caller opens files inside.
class FolderChain {
 public:
  FolderChain() = default;
  ~FolderChain();
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // Nothing is created below a refused level. On failure the levels this
  // call made are removed again.
  ChainResult Make(const wchar_t* folder, const ChainOptions& options);
  // The topmost level Make created ("" when every level existed).
  const wchar_t* FirstCreated() const { return firstCreated_; }
  // Lets go of the levels (the chain may then be removed).
  void Release();

 private:
  std::vector<HANDLE> held_;
  wchar_t firstCreated_[MAX_PATH + 1] = {};
};

// Opens a file inside a checked folder as itself, never following a link
// in its place: refused (INVALID_HANDLE_VALUE, ERROR_CANT_ACCESS_FILE) when it
// is a link, a folder, or a file with more than one name (a hard link).
// disposition OPEN_EXISTING or OPEN_ALWAYS: nothing is truncated before the
// check, so a refused file keeps its bytes.
HANDLE OpenPlainFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition);

// True when the object's owner is Administrators, SYSTEM, TrustedInstaller
// or the account this process runs as, or cannot be read (the handle needs
// READ_CONTROL): what a standard user cannot have planted.
bool HasAllowedOwner(HANDLE object);

// Length of the root that is never created itself: 3 for "X:\", the share
// for "\\server\share\"; 0 when the path is not absolute.
std::size_t RootLength(const wchar_t* path);

}  // namespace safefolder
