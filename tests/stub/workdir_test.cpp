/*
 * Checks how a run's working folder is made, recorded and removed, using real files and, for some
 * tests, Wine drive letters and Unix symbolic links. Folder creation takes a function pointer, and
 * the replacement creators defined here report back through the namespace variables creations,
 * seen and made, which a test resets before it makes its call. Tests of WorkDirRecord build the
 * caller's content first, then the record, then note names, write files and call RemoveCreated,
 * because the record has to see the folder as it was before the run. Where a PendingGuard is used
 * it is declared after the ScratchFolder, so the pending entries are dropped before the folder
 * itself is deleted.
 */
#include "stub/workdir.h"
#include "stub/workrecord.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "safefolder/safefolder.h"
#include "stub/wineside.h"
#include "support/support.h"

using support::CountEntries;
using support::ReadText;
using wineside::Exists;
using wineside::ScratchFolder;
using wineside::WriteFile;

namespace {

// The 38 characters are two braces around 32 hex digits and 4 dashes. With the brace at index 0,
// groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24 and the closing brace at
// 37. Lower-case hex digits are refused. The size test runs first, so front() and back() never see
// an empty string.
bool IsGuidName(const std::wstring& name) {
  if (name.size() != 38 || name.front() != L'{' || name.back() != L'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const wchar_t c = name[i];
    if (dash ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
  }
  return true;
}

// Compares code units without regard to case and normalizes nothing: a trailing backslash or a
// forward slash makes two spellings of one folder differ.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Reads the pending list afresh on each call and looks for the path itself; a pending parent
// folder does not count as a match.
bool IsPending(const std::wstring& path) {
  const auto pending = wineside::PendingDeletions();
  return std::any_of(pending.begin(), pending.end(),
                     [&](const std::wstring& p) { return SamePath(p, path); });
}

// ---- CreateTempWorkDir ----

TEST(CreateTempWorkDir, MakesTwoDifferentGuidFoldersInTheTemporaryFolder) {
  wchar_t temp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  wchar_t first[MAX_PATH] = {};
  wchar_t second[MAX_PATH] = {};
  ASSERT_TRUE(CreateTempWorkDir(first, MAX_PATH));
  // The first folder still exists while the second is made, so the two names have to differ for
  // both calls to succeed with a new folder.
  ASSERT_TRUE(CreateTempWorkDir(second, MAX_PATH));
  const std::wstring paths[] = {first, second};
  for (const std::wstring& path : paths) {
    // rfind with position 0 matches only at the start of the string, so this is a prefix test.
    // GetTempPathW ends its result with a backslash, which leaves the bare folder name after the
    // cut below.
    EXPECT_EQ(path.rfind(temp, 0), 0u) << path;
    const std::wstring name = path.substr(wcslen(temp));
    EXPECT_TRUE(IsGuidName(name)) << name;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(CountEntries(path), 0u);
    // The run extracts into it.
    EXPECT_TRUE(WriteFile(path + L"\\setup.exe"));
    // These folders lie in the real temporary folder, outside any ScratchFolder, so the test
    // clears them itself. The file goes first because RemoveDirectoryW only takes an empty folder.
    DeleteFileW((path + L"\\setup.exe").c_str());
    RemoveDirectoryW(path.c_str());
  }
  EXPECT_NE(paths[0], paths[1]);
}

TEST(CreateTempWorkDir, RefusesACapacityBelowThePathLimit) {
  // The marker text shows that a refused call does not even write an empty string into the
  // caller's buffer.
  wchar_t buffer[MAX_PATH] = L"untouched";
  EXPECT_FALSE(CreateTempWorkDir(buffer, MAX_PATH - 1));
  EXPECT_STREQ(buffer, L"untouched");

  ScratchFolder scratch;
  EXPECT_FALSE(CreateWorkDirIn(scratch.Path().c_str(), buffer, MAX_PATH - 1));
  EXPECT_FALSE(CreateWorkDirIn(scratch.Path().c_str(), nullptr, MAX_PATH));
  // A count of zero shows that both refusals came before any folder was made. The accepted call
  // that follows brings the count to exactly one.
  EXPECT_EQ(CountEntries(scratch.Path()), 0u);
  EXPECT_TRUE(CreateWorkDirIn(scratch.Path().c_str(), buffer, MAX_PATH));
  EXPECT_EQ(CountEntries(scratch.Path()), 1u);
}

TEST(CreateWorkDirIn, PutsOneBackslashBeforeTheGuid) {
  ScratchFolder scratch;
  // The parent is given once without and once with a trailing backslash, and both must yield the
  // same length. A doubled or missing separator would shift it by one and also spoil the name
  // check.
  for (const std::wstring& temp : {scratch.Path(), scratch.Path() + L"\\"}) {
    wchar_t buffer[MAX_PATH] = {};
    ASSERT_TRUE(CreateWorkDirIn(temp.c_str(), buffer, MAX_PATH)) << temp;
    const std::wstring path = buffer;
    ASSERT_EQ(path.size(), scratch.Path().size() + 1 + 38) << path;
    EXPECT_EQ(path.substr(0, scratch.Path().size() + 1), scratch.Path() + L"\\");
    EXPECT_TRUE(IsGuidName(path.substr(scratch.Path().size() + 1))) << path;
    EXPECT_TRUE(Exists(path));
  }
}

// Counts calls of CountingCreate; a test sets it to zero before use.
int creations = 0;
// Reports success without touching the disk, so path lengths can be tried with a parent folder
// that does not exist.
BOOL WINAPI CountingCreate(LPCWSTR, LPSECURITY_ATTRIBUTES) {
  ++creations;
  return TRUE;
}

TEST(CreateWorkDirIn, RefusesAPathBeyondTheLimit) {
  // 221 + 1 + 38 = 260 characters fit; one more does not.
  const std::wstring fits = L"C:\\" + std::wstring(218, L'x');
  const std::wstring tooLong = fits + L"y";
  creations = 0;
  wchar_t buffer[MAX_PATH + 1] = {};
  EXPECT_TRUE(CreateWorkDirIn(fits.c_str(), buffer, MAX_PATH + 1, CountingCreate));
  EXPECT_EQ(wcslen(buffer), 260u);
  EXPECT_FALSE(CreateWorkDirIn(tooLong.c_str(), buffer, MAX_PATH + 1, CountingCreate));
  // The count stays at one, so the path that is too long was refused before the creation function
  // was reached.
  EXPECT_EQ(creations, 1);
  // 260 characters need 261 with the terminator: a buffer of 260 is too small.
  struct {
    wchar_t buffer[MAX_PATH];
    // Lies directly behind the buffer. A terminator written one place too far would land in
    // guard[0] and turn "ggg" into an empty string.
    wchar_t guard[4];
  } tight = {{}, {L'g', L'g', L'g', L'\0'}};
  EXPECT_FALSE(CreateWorkDirIn(fits.c_str(), tight.buffer, MAX_PATH, CountingCreate));
  EXPECT_STREQ(tight.guard, L"ggg");
  EXPECT_EQ(creations, 1);
}

// What the folder creation was handed, looked at while the call lasts.
struct SeenDescriptor {
  bool called = false;
  bool attributesSane = false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  // Stays -1 when no access list could be read, which keeps that case apart from a list with zero
  // entries.
  int aceCount = -1;
  bool acesAsExpected = false;
  std::wstring sddl;
};
// Global because the creation callback has no parameter through which a test could pass its own
// object.
SeenDescriptor seen;

// Demands exact equality: an additional flag, such as the one marking an inherited entry, or a
// wider or narrower mask fails. SidStart is only the first DWORD of the SID stored inline at the
// end of the entry, so its address serves as the SID pointer.
bool AceMatches(const ACL* acl, DWORD index, WELL_KNOWN_SID_TYPE who) {
  void* ace = nullptr;
  if (!GetAce(const_cast<ACL*>(acl), index, &ace)) return false;
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  BYTE sid[SECURITY_MAX_SID_SIZE];
  // In and out value: CreateWellKnownSid reads the buffer's capacity here and writes back the
  // length used.
  DWORD sidSize = sizeof(sid);
  if (!CreateWellKnownSid(who, nullptr, sid, &sidSize)) return false;
  return allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
         allowed->Header.AceFlags == (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) &&
         allowed->Mask == FILE_ALL_ACCESS && EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid);
}

// Copies its findings into seen during the call, because the descriptor belongs to the caller and
// need not outlive it. The folder is still really created, so the code under test continues on its
// normal path.
BOOL WINAPI InspectingCreate(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
  seen.called = true;
  seen.attributesSane = attributes && attributes->nLength == sizeof(SECURITY_ATTRIBUTES) &&
                        !attributes->bInheritHandle && attributes->lpSecurityDescriptor;
  // The checks below would dereference a missing descriptor. Leaving here keeps called true and
  // attributesSane false, so the test reports the cause instead of crashing.
  if (!seen.attributesSane) return CreateDirectoryW(path, attributes);
  PSECURITY_DESCRIPTOR descriptor = attributes->lpSecurityDescriptor;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &seen.control, &revision);
  BOOL present = FALSE;
  BOOL defaulted = TRUE;
  PACL acl = nullptr;
  // A list that is present but null grants everyone access, so it must not pass as a list: acl is
  // tested as well as present, and aceCount then remains -1.
  if (GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present && acl) {
    seen.aceCount = acl->AceCount;
    // The count is compared first, so indexes 0 and 1 exist when they are read. The order is part
    // of the expectation: administrators, then the system account.
    seen.acesAsExpected = acl->AceCount == 2 && AceMatches(acl, 0, WinBuiltinAdministratorsSid) &&
                          AceMatches(acl, 1, WinLocalSystemSid);
  }
  LPWSTR text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    seen.sddl = text;
    // The conversion allocates the string with LocalAlloc and hands over ownership, so it is freed
    // once the copy in seen is made.
    LocalFree(text);
  }
  return CreateDirectoryW(path, attributes);
}

TEST(CreateWorkDirIn, HandsTheProtectedDescriptorToTheFolderCreation) {
  ScratchFolder scratch;
  seen = SeenDescriptor{};
  wchar_t buffer[MAX_PATH] = {};
  ASSERT_TRUE(CreateWorkDirIn(scratch.Path().c_str(), buffer, MAX_PATH, InspectingCreate));
  ASSERT_TRUE(seen.called);
  EXPECT_TRUE(seen.attributesSane);
  EXPECT_TRUE(seen.control & SE_DACL_PRESENT);
  EXPECT_TRUE(seen.control & SE_DACL_PROTECTED) << "inherits from the temporary folder";
  EXPECT_EQ(seen.aceCount, 2);
  EXPECT_TRUE(seen.acesAsExpected);
  // Repeats the structural checks as text: P is the protected flag, and the two entries give full
  // access to administrators (BA) and the system (SY), inherited by files and folders (OICI).
  EXPECT_EQ(seen.sddl, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  EXPECT_TRUE(Exists(buffer));
}

// ---- Folders with their parents ----

// A folder and every missing level above it, made as the run makes its
// folders (one checked chain); the levels are let go again at once.
bool MakeFolders(const std::wstring& path) {
  safefolder::FolderChain chain;
  // Every result other than kReady becomes false, so callers of this helper cannot tell a link
  // from a bad path. Tests that need the reason compare the ChainResult themselves.
  return chain.Make(path.c_str(), safefolder::ChainOptions()) == safefolder::ChainResult::kReady;
}

TEST(FolderChain, CreatesEveryLevelBelowADriveRoot) {
  ScratchFolder scratch;
  // The drive's root has to exist before the drive is defined, since a missing folder would stand
  // for a drive without a medium.
  ASSERT_TRUE(CreateDirectoryW((scratch / L"root").c_str(), nullptr));
  const wchar_t letter = wineside::FreeDriveLetter();
  ASSERT_NE(letter, L'\0');
  // Declared after scratch, so the drive letter is put back before the folder it points at is
  // removed.
  wineside::WineDrive drive(letter, DRIVE_FIXED, wineside::UnixPath(scratch / L"root"));
  ASSERT_TRUE(drive.Defined());
  const std::wstring root = std::wstring(1, letter) + L":\\";
  ASSERT_EQ(CountEntries(root.substr(0, 2)), 0u);

  // The two passes use different top folders; otherwise the second would find the levels made by
  // the first and prove nothing about creation.
  for (const std::wstring top : {L"pkg", L"other"}) {
    // With and without the trailing backslash.
    const std::wstring path = root + top + L"\\a\\b" + (top == L"pkg" ? L"" : L"\\");
    EXPECT_TRUE(MakeFolders(path)) << path;
    for (const std::wstring level : {L"", L"\\a", L"\\a\\b"}) {
      // Looks through the scratch folder instead of the drive letter, which shows that the levels
      // really landed below the drive's root. The empty level stands for the top folder itself.
      const DWORD attributes = GetFileAttributesW((scratch / L"root\\" + top + level).c_str());
      EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << top << level;
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << top << level;
    }
  }
}

TEST(FolderChain, KeepsAnExistingFolder) {
  ScratchFolder scratch;
  // Serves as a witness: had the folder been deleted and made again, this file would be gone.
  ASSERT_TRUE(WriteFile(scratch / L"kept.txt"));
  EXPECT_TRUE(MakeFolders(scratch.Path()));
  EXPECT_TRUE(MakeFolders(scratch.Path() + L"\\"));
  EXPECT_TRUE(Exists(scratch / L"kept.txt"));
  EXPECT_EQ(CountEntries(scratch.Path()), 1u);
}

TEST(FolderChain, FailsOnADriveThatDoesNotExist) {
  // The letter is only picked, not defined as a drive, so there is no root to start from.
  const wchar_t letter = wineside::FreeDriveLetter();
  ASSERT_NE(letter, L'\0');
  const std::wstring drive = std::wstring(1, letter) + L":\\";
  for (const std::wstring& path : {drive + L"pkg", drive + L"pkg\\a\\b", drive + L"pkg\\a\\b\\"}) {
    EXPECT_FALSE(MakeFolders(path)) << path;
  }
  EXPECT_FALSE(MakeFolders(L""));
  // 3 + 300 = 303 characters, well beyond MAX_PATH.
  EXPECT_FALSE(MakeFolders(L"C:\\" + std::wstring(300, L'x')));
}

// ---- RemoveDirectoryTree ----

// A folder with a read-only file, a hidden file and a nested read-only
// folder holding a system file.
void MakeMixedFolder(const std::wstring& work) {
  // An ASSERT in a helper returns from the helper only, so the caller has to check HasFatalFailure
  // before it relies on the folder.
  ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(work + L"\\readonly.txt"));
  ASSERT_TRUE(SetFileAttributesW((work + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteFile(work + L"\\hidden.txt"));
  ASSERT_TRUE(SetFileAttributesW((work + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CreateDirectoryW((work + L"\\nested").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(work + L"\\nested\\system.dll"));
  ASSERT_TRUE(
      SetFileAttributesW((work + L"\\nested\\system.dll").c_str(),
                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Set last, after the file inside exists, so that building the folder does not depend on how a
  // read-only folder treats new entries.
  ASSERT_TRUE(SetFileAttributesW((work + L"\\nested").c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(RemoveDirectoryTree, RemovesReadOnlyHiddenAndSystemEntries) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  for (const std::wstring suffix : {L"", L"\\"}) {
    // The suffix length, 0 or 1, names the folders work0 and work1, which gives the pass with a
    // trailing backslash a fresh tree.
    const std::wstring work = scratch / (L"work" + std::to_wstring(suffix.size()));
    MakeMixedFolder(work);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(RemoveDirectoryTree((work + suffix).c_str())) << suffix;
    EXPECT_FALSE(Exists(work)) << suffix;
  }
  EXPECT_EQ(CountEntries(scratch.Path()), 0u);
  // RemoveDirectoryTree also returns true when it leaves entries for the restart, so its result
  // alone does not prove that everything was deleted at once.
  for (const std::wstring& pending : wineside::PendingDeletions()) {
    EXPECT_NE(pending.rfind(scratch.Path(), 0), 0u) << "nothing left for the restart: " << pending;
  }
}

TEST(RemoveDirectoryTree, FailsOnAMissingFolderAndRemovesNothing) {
  ScratchFolder scratch;
  EXPECT_FALSE(RemoveDirectoryTree((scratch / L"missing").c_str()));
  EXPECT_FALSE(RemoveDirectoryTree(L""));
  EXPECT_TRUE(Exists(scratch.Path()));
}

// A second process that holds a file open without sharing.
class FileHolder {
 public:
  // Starts the helper and waits until it reports the file as open. The process id in the event
  // names keeps test processes running side by side from signalling each other's helpers.
  explicit FileHolder(const std::wstring& path) {
    const std::wstring base = L"ryx_hold_" + std::to_wstring(GetCurrentProcessId());
    ready_ = CreateEventW(nullptr, TRUE, FALSE, (base + L"_ready").c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, (base + L"_release").c_str());
    std::wstring command =
        L"\"" + support::SiblingProgram(L"holdfile.exe") + L"\" \"" + path + L"\" " + base;
    STARTUPINFOW startup = {sizeof(startup)};
    // CreateProcessW may write into the command line, which is why it gets the string's own
    // mutable buffer instead of a constant.
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info_)) {
      CloseHandle(info_.hThread);
      // Waiting on the process as well ends the wait early when the helper exits without opening
      // the file. Only index 0, the ready event, counts as holding; an early exit or 30 seconds
      // without an answer leaves holding_ false.
      HANDLE waits[] = {ready_, info_.hProcess};
      holding_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }
  }
  ~FileHolder() { Release(); }
  bool Holding() const { return holding_; }
  // Lets go of the file; the helper's exit code (0 after a clean release).
  DWORD Release() {
    // Returned unchanged when no helper was started or it has already been released, so it cannot
    // be mistaken for a clean exit.
    DWORD code = 99;
    if (info_.hProcess) {
      SetEvent(release_);
      if (WaitForSingleObject(info_.hProcess, 30000) != WAIT_OBJECT_0)
        TerminateProcess(info_.hProcess, 98);
      GetExitCodeProcess(info_.hProcess, &code);
      CloseHandle(info_.hProcess);
      // Clearing the handles makes a second call harmless: the destructor may run after an
      // explicit Release and then neither signals nor closes anything.
      info_.hProcess = nullptr;
    }
    if (ready_) CloseHandle(ready_);
    if (release_) CloseHandle(release_);
    ready_ = release_ = nullptr;
    return code;
  }

 private:
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  PROCESS_INFORMATION info_ = {};
  bool holding_ = false;
};

TEST(RemoveDirectoryTree, LeavesAFileInUseForTheNextRestart) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring work = scratch / L"work";
  ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(work + L"\\locked.dll"));
  ASSERT_TRUE(WriteFile(work + L"\\free.txt"));
  // Declared last, so even when an assertion ends the test early, the helper lets go of the file
  // before the scratch folder is removed.
  FileHolder holder(work + L"\\locked.dll");
  ASSERT_TRUE(holder.Holding());

  // True although the tree is still partly there: a file in use counts as handled once it is
  // registered for the restart, and the remaining files are deleted all the same.
  EXPECT_TRUE(RemoveDirectoryTree(work.c_str()));
  EXPECT_TRUE(Exists(work + L"\\locked.dll"));
  EXPECT_FALSE(Exists(work + L"\\free.txt"));
  EXPECT_TRUE(IsPending(work + L"\\locked.dll"));
  EXPECT_TRUE(IsPending(work)) << "the folder goes after the file";
  EXPECT_EQ(holder.Release(), 0u);
}

TEST(RemoveDirectoryTree, RemovesLinksWithoutEnteringThem) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring outside = scratch / L"outside";
  const std::wstring work = scratch / L"work";
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  // The target holds a read-only file and a nested folder, so a removal that followed a link would
  // show as a lost file, a lost flag or a lost subfolder.
  ASSERT_TRUE(WriteFile(outside + L"\\precious.txt"));
  ASSERT_TRUE(SetFileAttributesW((outside + L"\\precious.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW((outside + L"\\deeper").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(outside + L"\\deeper\\also.txt"));
  ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((work + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(work + L"\\sub\\own.txt"));
  ASSERT_TRUE(wineside::MakeSymlink(outside, work + L"\\dirlink"));
  // The second link is passed to the removal as the root of the tree, whereas the first is met
  // while walking through work.
  ASSERT_TRUE(wineside::MakeSymlink(outside, scratch / L"toplink"));
  const DWORD linkAttributes = GetFileAttributesW((work + L"\\dirlink").c_str());
  // A precondition: unless the link shows up as a directory with a reparse point, the removal
  // would not meet the case this test is about.
  ASSERT_EQ(linkAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));

  EXPECT_TRUE(RemoveDirectoryTree(work.c_str()));
  EXPECT_TRUE(RemoveDirectoryTree((scratch / L"toplink").c_str()));

  EXPECT_TRUE(Exists(outside + L"\\precious.txt"));
  EXPECT_TRUE(GetFileAttributesW((outside + L"\\precious.txt").c_str()) & FILE_ATTRIBUTE_READONLY)
      << "the target's attributes are not touched";
  EXPECT_TRUE(Exists(outside + L"\\deeper\\also.txt"));
  EXPECT_FALSE(Exists(work + L"\\sub"));
  // Windows removes a directory link at once; Wine refuses, so it waits for
  // the restart, like the folder holding it.
  EXPECT_TRUE(!Exists(work + L"\\dirlink") || IsPending(work + L"\\dirlink"));
  EXPECT_TRUE(!Exists(work) || IsPending(work));
  EXPECT_TRUE(!Exists(scratch / L"toplink") || IsPending(scratch / L"toplink"));
}

// ---- WorkDirRecord ----

TEST(WorkDirRecord, KeepsWhatAnExistingFolderHeld) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\user.doc"));
  ASSERT_TRUE(WriteFile(folder + L"\\setup.ini", "user's own"));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\drivers").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\drivers\\mine.sys"));

  // Built before anything is extracted, because the record tells the caller's entries from the
  // run's by what is there beforehand.
  WorkDirRecord record(folder.c_str());
  EXPECT_FALSE(record.FolderIsNew());
  ASSERT_TRUE(MakeFolders(folder));
  // What the extraction writes: new files, a file into the user's folder,
  // new folders, and a name the user already had.
  for (const wchar_t* name : {L"setup.exe", L"drivers\\added.sys", L"data/x/y.bin", L"data\\z.bin",
                              L"setup.ini", L"empty/"}) {
    // Names come with either slash, and a trailing one, as in "empty/", denotes a folder. Noting
    // precedes writing because a file of the caller's under that name is moved aside at this
    // point.
    EXPECT_TRUE(record.NoteFile(name)) << name;
  }
  ASSERT_TRUE(WriteFile(folder + L"\\setup.exe"));
  ASSERT_TRUE(WriteFile(folder + L"\\drivers\\added.sys"));
  ASSERT_TRUE(
      SetFileAttributesW((folder + L"\\drivers\\added.sys").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(MakeFolders(folder + L"\\data\\x"));
  ASSERT_TRUE(WriteFile(folder + L"\\data\\x\\y.bin"));
  ASSERT_TRUE(WriteFile(folder + L"\\data\\z.bin"));
  // Never noted, yet expected to go: it lies in data, a folder that the run made and that is
  // removed with everything in it.
  ASSERT_TRUE(WriteFile(folder + L"\\data\\made-by-setup.log"));
  ASSERT_TRUE(WriteFile(folder + L"\\setup.ini", "extracted"));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\empty").c_str(), nullptr));

  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_TRUE(Exists(folder));
  EXPECT_TRUE(Exists(folder + L"\\user.doc"));
  EXPECT_TRUE(Exists(folder + L"\\setup.ini"));
  EXPECT_TRUE(Exists(folder + L"\\drivers\\mine.sys"));
  EXPECT_FALSE(Exists(folder + L"\\setup.exe"));
  EXPECT_FALSE(Exists(folder + L"\\drivers\\added.sys"));
  EXPECT_FALSE(Exists(folder + L"\\data"));
  EXPECT_FALSE(Exists(folder + L"\\empty"));
  // The three entries are user.doc, setup.ini and drivers.
  EXPECT_EQ(CountEntries(folder), 3u);
}

TEST(WorkDirRecord, RemovesAFolderTheRunMade) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"new\\inst";
  WorkDirRecord record((folder + L"\\").c_str());
  EXPECT_TRUE(record.FolderIsNew());
  ASSERT_TRUE(MakeFolders(folder));
  EXPECT_TRUE(record.NoteFile(L"setup.exe"));
  ASSERT_TRUE(WriteFile(folder + L"\\setup.exe"));
  // Not noted either; it goes because the whole folder is new and so belongs to the run.
  ASSERT_TRUE(WriteFile(folder + L"\\unnoted.txt"));

  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_FALSE(Exists(folder));
  // The parent was made by MakeFolders, without the record knowing. Levels made through the
  // record's own CreateFolder are removed too, as a later test shows.
  EXPECT_TRUE(Exists(scratch / L"new")) << "only the named folder is the run's";
}

TEST(WorkDirRecord, NeverNotesNamesOutsideTheFolder) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  const std::wstring outside = scratch / L"outside";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  ASSERT_TRUE(wineside::MakeSymlink(outside, folder + L"\\link"));

  WorkDirRecord record(folder.c_str());
  // Covers climbing out directly and after a detour, rooted paths, drive letters with and without
  // a backslash, a stream name, an empty component, a path through a link, and empty and null
  // names.
  const wchar_t* const refused[] = {L"..\\victim.txt",
                                    L"a\\..\\..\\victim.txt",
                                    L"\\victim.txt",
                                    L"/victim.txt",
                                    L"C:\\victim.txt",
                                    L"C:victim.txt",
                                    L"x.txt:stream",
                                    L"a//b.txt",
                                    L"link\\victim.txt",
                                    L"",
                                    nullptr};
  for (const wchar_t* name : refused) {
    EXPECT_FALSE(record.NoteFile(name)) << (name ? name : L"(null)");
  }
  // The files are planted only after the notes, at places the refused names would reach. Had one
  // of those names been recorded, RemoveCreated would now delete its file.
  ASSERT_TRUE(WriteFile(scratch / L"victim.txt"));
  ASSERT_TRUE(WriteFile(outside + L"\\victim.txt"));
  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_TRUE(Exists(scratch / L"victim.txt"));
  EXPECT_TRUE(Exists(outside + L"\\victim.txt"));
  EXPECT_TRUE(Exists(folder + L"\\link"));

  // With a folder of 303 characters the record can still be constructed, but it takes no notes and
  // its removal reports failure.
  WorkDirRecord tooLong((L"C:\\" + std::wstring(300, L'x')).c_str());
  EXPECT_FALSE(tooLong.NoteFile(L"a.txt"));
  EXPECT_FALSE(tooLong.RemoveCreated());
}

// The record takes the extraction's rule for names: what the extraction
// refuses to write (a device, a name that climbs through a component of dots
// and blanks, a second spelling of another name) is never noted either.
TEST(WorkDirRecord, NotesNoNameTheExtractionRefuses) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\mine.txt", "caller's"));

  WorkDirRecord record(folder.c_str());
  for (const wchar_t* name :
       {L"CON", L"sub\\nul.txt", L"LPT1.log", L". .\\victim.txt", L"sub\\... \\victim.txt",
        L"d\\.\\mine.txt", L"d\\ \\x.txt", L"./mine.txt"}) {
    EXPECT_FALSE(record.NoteFile(name)) << name;
  }
  // A name refused by rule is not a failed move: the failure text stays empty, whereas a file that
  // cannot be set aside is named there.
  EXPECT_STREQ(record.SetAsideFailure(), L"");
  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_EQ(ReadText(folder + L"\\mine.txt"), "caller's");
  EXPECT_EQ(CountEntries(folder), 1u);
}

// ---- ResolveInstallFolder ----

TEST(ResolveInstallFolder, TakesOnlyAFullPathWithADriveLetter) {
  struct Case {
    const wchar_t* given;
    const wchar_t* full;  // null: refused
  } const cases[] = {
      {L"C:\\inst", L"C:\\inst"},
      {L"c:/inst/sub", L"c:\\inst\\sub"},
      {L"C:\\inst\\..\\other\\", L"C:\\other\\"},
      {L"D:\\", L"D:\\"},
      {L"inst", nullptr},
      {L"C:inst", nullptr},
      {L"C:", nullptr},
      {L"\\inst", nullptr},
      {L".\\inst", nullptr},
      {L"\\\\server\\share\\inst", nullptr},
      {L"\\\\?\\C:\\inst", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    // A refusal must replace this marker with an empty string, unlike CreateTempWorkDir, which
    // leaves the buffer alone. Accepted paths are normalized but keep the case of the drive
    // letter: "c:/inst/sub" becomes "c:\inst\sub".
    wchar_t full[MAX_PATH + 1] = L"untouched";
    const bool taken = ResolveInstallFolder(c.given, full, MAX_PATH + 1);
    EXPECT_EQ(taken, c.full != nullptr) << c.given;
    EXPECT_STREQ(full, c.full ? c.full : L"") << c.given;
  }
  wchar_t full[MAX_PATH + 1];
  EXPECT_FALSE(
      ResolveInstallFolder((L"C:\\" + std::wstring(280, L'x')).c_str(), full, MAX_PATH + 1));
  EXPECT_FALSE(ResolveInstallFolder(nullptr, full, MAX_PATH + 1));
}

// ---- WorkDirRecord::CreateFolder ----

std::vector<std::pair<std::wstring, std::wstring>> made;  // path, access list handed ("" for none)
// Logs each attempt before carrying it out, so a creation that fails is listed as well. The text
// stays empty when no descriptor is handed over.
BOOL WINAPI RecordingCreate(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
  std::wstring sddl;
  if (attributes && attributes->lpSecurityDescriptor) {
    LPWSTR text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            attributes->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
      sddl = text;
      LocalFree(text);
    }
  }
  made.emplace_back(path, sddl);
  return CreateDirectoryW(path, attributes);
}

TEST(WorkDirRecord, CreateFolderProtectsTheTopLevelAndRemovalTakesEveryLevelMade) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  ASSERT_TRUE(CreateDirectoryW((scratch / L"caller").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(scratch / L"caller\\own.txt"));
  const std::wstring folder = scratch / L"caller\\a\\b\\c";
  WorkDirRecord record(folder.c_str());
  EXPECT_TRUE(record.FolderIsNew());
  made.clear();
  ASSERT_EQ(record.CreateFolder(RecordingCreate), safefolder::ChainResult::kReady);
  // Only a, b and c are missing below caller, so there are three creations, from the top down.
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].first, scratch / L"caller\\a");
  // Seen in the process: Wine keeps no access lists on disk.
  EXPECT_EQ(made[0].second, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  // The lower levels get no descriptor of their own; the entries on the top level are marked as
  // inheritable and reach them that way.
  EXPECT_EQ(made[1].second, L"");
  EXPECT_EQ(made[2].second, L"");
  ASSERT_TRUE(WriteFile(folder + L"\\setup.exe"));

  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_FALSE(Exists(scratch / L"caller\\a"));
  EXPECT_TRUE(Exists(scratch / L"caller\\own.txt"));
  EXPECT_EQ(CountEntries(scratch / L"caller"), 1u);
}

TEST(WorkDirRecord, CreateFolderKeepsAnExistingFolderAsItIs) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteFile(scratch / L"own.txt"));
  WorkDirRecord record(scratch.Path().c_str());
  made.clear();
  EXPECT_EQ(record.CreateFolder(RecordingCreate), safefolder::ChainResult::kReady);
  // An existing folder never gets as far as the creation function, so its access list is not
  // replaced, and the removal below has nothing to take away.
  EXPECT_TRUE(made.empty());
  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_TRUE(Exists(scratch / L"own.txt"));
}

TEST(WorkDirRecord, CreateFolderRefusesAPathThroughALink) {
  ScratchFolder scratch;
  const std::wstring elsewhere = scratch / L"elsewhere";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(wineside::MakeSymlink(elsewhere, scratch / L"link"));
  for (const std::wstring& folder :
       {scratch / L"link", scratch / L"link\\inst", scratch / L"link\\a\\b"}) {
    // The link is tried as the folder itself, as its direct parent, and above two missing levels.
    WorkDirRecord record(folder.c_str());
    EXPECT_EQ(record.CreateFolder(), safefolder::ChainResult::kLink) << folder;
    // Removal succeeds when nothing was made, and it must not take the link, which belongs to the
    // caller.
    EXPECT_TRUE(record.RemoveCreated());
  }
  EXPECT_EQ(CountEntries(elsewhere), 0u);
  EXPECT_TRUE(Exists(scratch / L"link"));
}

TEST(WorkDirRecord, SetsTheCallersFilesAsideAndPutsThemBackWhole) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // The caller's: a file by an entry's name, a file inside a shared folder,
  // a folder where the run writes a file, a file where it needs a folder.
  ASSERT_TRUE(WriteFile(folder + L"\\setup.exe", "caller's setup"));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\sub\\data.bin", "caller's data"));
  ASSERT_TRUE(WriteFile(folder + L"\\sub\\other.txt", "caller's other"));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\readme").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\readme\\inside.txt", "caller's inside"));
  ASSERT_TRUE(WriteFile(folder + L"\\drivers", "caller's drivers file"));
  ASSERT_TRUE(SetFileAttributesW((folder + L"\\setup.exe").c_str(), FILE_ATTRIBUTE_READONLY));

  WorkDirRecord record(folder.c_str());
  for (const wchar_t* name :
       {L"setup.exe", L"sub/data.bin", L"readme", L"drivers\\x.sys", L"setup.exe"}) {
    // setup.exe comes twice. The first note moves the caller's file away, so the second finds the
    // name free and must still succeed without losing track of the file set aside.
    EXPECT_TRUE(record.NoteFile(name)) << name;
  }
  EXPECT_STREQ(record.SetAsideFailure(), L"");
  // The names are free for the run now; what it writes there is its own.
  EXPECT_FALSE(Exists(folder + L"\\setup.exe"));
  EXPECT_FALSE(Exists(folder + L"\\sub\\data.bin"));
  EXPECT_FALSE(Exists(folder + L"\\readme"));
  EXPECT_FALSE(Exists(folder + L"\\drivers"));
  EXPECT_TRUE(Exists(folder + L"\\sub\\other.txt"));
  ASSERT_TRUE(WriteFile(folder + L"\\setup.exe", "package's setup"));
  ASSERT_TRUE(WriteFile(folder + L"\\sub\\data.bin", "package's data"));
  ASSERT_TRUE(WriteFile(folder + L"\\readme", "package's readme"));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\drivers").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\drivers\\x.sys"));

  // The run's files occupy the caller's names again, so they have to go before the originals can
  // return, including a file in place of the folder readme and a folder in place of the file
  // drivers.
  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_EQ(ReadText(folder + L"\\setup.exe"), "caller's setup");
  EXPECT_TRUE(GetFileAttributesW((folder + L"\\setup.exe").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadText(folder + L"\\sub\\data.bin"), "caller's data");
  EXPECT_EQ(ReadText(folder + L"\\sub\\other.txt"), "caller's other");
  EXPECT_EQ(ReadText(folder + L"\\readme\\inside.txt"), "caller's inside");
  EXPECT_EQ(ReadText(folder + L"\\drivers"), "caller's drivers file");
  // The four are setup.exe, sub, readme and drivers; a leftover place for the files set aside
  // would make it five.
  EXPECT_EQ(CountEntries(folder), 4u) << "nothing else is left";
  EXPECT_EQ(CountEntries(folder + L"\\sub"), 2u);
}

TEST(WorkDirRecord, AFileThatCannotBeSetAsideStopsTheNotes) {
  ScratchFolder scratch;
  wineside::PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\first.txt", "caller's first"));
  ASSERT_TRUE(WriteFile(folder + L"\\locked.dll", "caller's locked"));
  // Held without delete sharing: it cannot be moved.
  HANDLE held = CreateFileW((folder + L"\\locked.dll").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  WorkDirRecord record(folder.c_str());
  // Succeeds and moves the file away, so the failure that follows leaves a half-done state for
  // RemoveCreated to undo.
  EXPECT_TRUE(record.NoteFile(L"first.txt"));
  EXPECT_FALSE(record.NoteFile(L"locked.dll"));
  EXPECT_STREQ(record.SetAsideFailure(), (folder + L"\\locked.dll").c_str());
  // No such file exists, so nothing would need moving; the name is refused only because an earlier
  // one failed.
  EXPECT_FALSE(record.NoteFile(L"later.txt")) << "the run does not go on writing";
  CloseHandle(held);
  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_EQ(ReadText(folder + L"\\first.txt"), "caller's first");
  EXPECT_EQ(ReadText(folder + L"\\locked.dll"), "caller's locked");
  // Both files are back under their own names with nothing beside them, even though the notes were
  // broken off halfway.
  EXPECT_EQ(CountEntries(folder), 2u);
}

}  // namespace
