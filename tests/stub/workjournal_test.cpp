// One run per "/instpath:" folder, and the next run's clean-up of one that
// never reached its end: a WorkDirRecord dropped without RemoveCreated is a
// run killed at that point (its marker let go, its journal left).
#include "stub/workjournal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "stub/workrecord.h"
#include "stub/wineside.h"
#include "support/support.h"

using support::ReadText;
using wineside::Exists;
using wineside::ScratchFolder;
using wineside::WriteFile;

namespace {

// Pending deletions a test caused are dropped again, whatever its outcome.
struct PendingGuard {
  std::wstring prefix;
  ~PendingGuard() { wineside::ForgetPendingUnder(prefix); }
};

// Every file (with its bytes) and folder ("<dir>") below `folder`.
using Tree = std::map<std::wstring, std::string>;
void Snapshot(const std::wstring& folder, const std::wstring& prefix, Tree& tree) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring relative = prefix + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[relative] = "<dir>";
      Snapshot(folder + L"\\" + name, relative + L"\\", tree);
    } else {
      tree[relative] = ReadText(folder + L"\\" + name);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}
Tree Snapshot(const std::wstring& folder) {
  Tree tree;
  Snapshot(folder, L"", tree);
  return tree;
}

std::string Describe(const Tree& tree) {
  std::string text;
  for (const auto& [name, bytes] : tree) text += support::Narrow(name) + "=" + bytes + "; ";
  return text;
}

bool WriteTree(const std::wstring& folder, const Tree& tree) {
  for (const auto& [name, bytes] : tree) {
    const std::wstring path = folder + L"\\" + name;
    if (bytes == "<dir>" ? !CreateDirectoryW(path.c_str(), nullptr)
                         : !WriteFile(path, bytes.c_str())) {
      return false;
    }
  }
  return true;
}

TEST(RunMarker, ASecondClaimOnAFolderInUseIsRefusedAndTouchesNothing) {
  ScratchFolder scratch;
  PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\setup.exe", "caller's"));
  {
    WorkDirRecord first(folder.c_str());
    ASSERT_EQ(first.CreateFolder(), safefolder::ChainResult::kReady);
    bool recovered = true;
    ASSERT_EQ(first.Claim(&recovered), WorkDirRecord::ClaimResult::kClaimed);
    EXPECT_FALSE(recovered);
    ASSERT_TRUE(first.NoteFile(L"setup.exe"));
    ASSERT_TRUE(first.CommitNotes());
    ASSERT_TRUE(WriteFile(folder + L"\\setup.exe", "package's"));

    WorkDirRecord second(folder.c_str());
    ASSERT_EQ(second.CreateFolder(), safefolder::ChainResult::kReady);
    EXPECT_EQ(second.Claim(&recovered), WorkDirRecord::ClaimResult::kBusy);
    EXPECT_FALSE(second.NoteFile(L"setup.exe"));
    EXPECT_FALSE(second.RemoveCreated());
    EXPECT_EQ(ReadText(folder + L"\\setup.exe"), "package's");

    EXPECT_TRUE(first.RemoveCreated());
    EXPECT_EQ(ReadText(folder + L"\\setup.exe"), "caller's");
    EXPECT_FALSE(Exists(folder + L"\\" + kRunMarkerName)) << "the marker outlived its run";
  }
  WorkDirRecord third(folder.c_str());
  ASSERT_EQ(third.CreateFolder(), safefolder::ChainResult::kReady);
  bool recovered = true;
  EXPECT_EQ(third.Claim(&recovered), WorkDirRecord::ClaimResult::kClaimed);
  EXPECT_FALSE(recovered);
}

// A run the folder is new to holds the marker inside it to the end; the
// folder and the levels it made still go.
TEST(RunMarker, ANewFolderGoesWithItsMarker) {
  ScratchFolder scratch;
  PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"a\\inst";
  WorkDirRecord record(folder.c_str());
  ASSERT_EQ(record.CreateFolder(), safefolder::ChainResult::kReady);
  ASSERT_TRUE(record.FolderIsNew());
  ASSERT_EQ(record.Claim(nullptr), WorkDirRecord::ClaimResult::kClaimed);
  ASSERT_TRUE(record.NoteFile(L"setup.exe"));
  ASSERT_TRUE(WriteFile(folder + L"\\setup.exe"));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\sub\\x.bin"));
  EXPECT_TRUE(record.RemoveCreated());
  EXPECT_FALSE(Exists(scratch / L"a"));
}

// Killed at different points of its run: after noting (some of the caller's
// files already aside), or after writing everything. The next claim puts
// the folder back as the caller had it.
TEST(RunMarker, TheNextClaimUndoesARunThatNeverEnded) {
  struct Case {
    const char* what;
    Tree caller;                        // the folder before the killed run
    std::vector<const wchar_t*> notes;  // what the killed run noted
    Tree written;                       // what it wrote (over what was set aside)
  };
  const Case cases[] = {
      {"files replaced and added",
       {{L"setup.exe", "caller's setup"}, {L"drivers", "<dir>"}, {L"drivers\\mine.sys", "mine"}},
       {L"setup.exe", L"drivers\\added.sys", L"new\\deep\\x.bin", L"site.ini"},
       {{L"setup.exe", "package's"},
        {L"drivers\\added.sys", "package's"},
        {L"new", "<dir>"},
        {L"new\\deep", "<dir>"},
        {L"new\\deep\\x.bin", "package's"},
        {L"site.ini", "plain settings"}}},
      {"a file where the run needs a folder, a folder where it needs a file",
       {{L"lib", "caller's lib file"}, {L"data", "<dir>"}, {L"data\\own.txt", "own"}},
       {L"lib\\x.dll", L"data"},
       {{L"lib", "<dir>"}, {L"lib\\x.dll", "package's"}, {L"data", "package's data"}}},
      {"killed before it wrote anything",
       {{L"setup.exe", "caller's setup"}, {L"keep.txt", "caller's"}},
       {L"setup.exe", L"other.exe"},
       {}},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    PendingGuard guard{scratch.Path()};
    const std::wstring folder = scratch / L"inst";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteTree(folder, c.caller)) << c.what;
    {
      WorkDirRecord killed(folder.c_str());
      ASSERT_EQ(killed.CreateFolder(), safefolder::ChainResult::kReady);
      ASSERT_EQ(killed.Claim(nullptr), WorkDirRecord::ClaimResult::kClaimed);
      for (const wchar_t* name : c.notes) EXPECT_TRUE(killed.NoteFile(name)) << c.what;
      ASSERT_TRUE(killed.CommitNotes());
      ASSERT_TRUE(WriteTree(folder, c.written)) << c.what;
    }
    ASSERT_NE(Snapshot(folder), c.caller) << c.what << ": nothing was stranded";

    WorkDirRecord next(folder.c_str());
    ASSERT_EQ(next.CreateFolder(), safefolder::ChainResult::kReady);
    bool recovered = false;
    EXPECT_EQ(next.Claim(&recovered), WorkDirRecord::ClaimResult::kClaimed) << c.what;
    EXPECT_TRUE(recovered) << c.what;
    Tree after = Snapshot(folder);
    after.erase(kRunMarkerName);  // the next run's own, held
    EXPECT_EQ(after, c.caller) << c.what << "\n" << Describe(after);
    EXPECT_TRUE(next.RemoveCreated());
    EXPECT_EQ(Snapshot(folder), c.caller) << c.what;
  }
}

// Killed in a folder it made: the next claim removes what it wrote, and the
// folder with the levels above it goes at the end of the next run, unless
// someone has put something there since.
TEST(RunMarker, AFolderAKilledRunMadeGoesAtTheEndOfTheNext) {
  for (bool callerAddedAFile : {false, true}) {
    ScratchFolder scratch;
    PendingGuard guard{scratch.Path()};
    const std::wstring folder = scratch / L"a\\b\\inst";
    {
      WorkDirRecord killed(folder.c_str());
      ASSERT_EQ(killed.CreateFolder(), safefolder::ChainResult::kReady);
      ASSERT_TRUE(killed.FolderIsNew());
      ASSERT_EQ(killed.Claim(nullptr), WorkDirRecord::ClaimResult::kClaimed);
      for (const wchar_t* name : {L"setup.exe", L"sub\\deep\\x.bin", L"sub\\y.bin"})
        ASSERT_TRUE(killed.NoteFile(name));
      ASSERT_TRUE(killed.CommitNotes());
      ASSERT_TRUE(WriteTree(folder, {{L"setup.exe", "package's"},
                                     {L"sub", "<dir>"},
                                     {L"sub\\deep", "<dir>"},
                                     {L"sub\\deep\\x.bin", "package's"},
                                     {L"sub\\y.bin", "package's"}}));
    }
    if (callerAddedAFile) {
      ASSERT_TRUE(WriteFile(folder + L"\\mine.txt", "caller's"));
    }

    WorkDirRecord next(folder.c_str());
    ASSERT_EQ(next.CreateFolder(), safefolder::ChainResult::kReady);
    EXPECT_FALSE(next.FolderIsNew());
    bool recovered = false;
    ASSERT_EQ(next.Claim(&recovered), WorkDirRecord::ClaimResult::kClaimed);
    EXPECT_TRUE(recovered);
    EXPECT_EQ(next.FolderIsNew(), !callerAddedAFile);
    Tree after = Snapshot(folder);
    after.erase(kRunMarkerName);
    const Tree callers = callerAddedAFile ? Tree{{L"mine.txt", "caller's"}} : Tree{};
    EXPECT_EQ(after, callers) << Describe(after);
    ASSERT_TRUE(next.NoteFile(L"setup.exe"));
    ASSERT_TRUE(WriteFile(folder + L"\\setup.exe", "package's"));
    EXPECT_TRUE(next.RemoveCreated());
    if (callerAddedAFile) {
      EXPECT_EQ(Snapshot(folder), callers);
    } else {
      EXPECT_FALSE(Exists(scratch / L"a"));
    }
  }
}

// A file the killed run left that is still open (its utility lives on):
// nothing is handed to the restart, the run does not take the folder, and
// once the file is let go the next claim puts everything back.
TEST(RunMarker, AStillOpenLeftoverStopsTheClaimUntilItIsLetGo) {
  ScratchFolder scratch;
  PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const Tree caller = {{L"setup.exe", "caller's setup"}, {L"keep.txt", "caller's"}};
  ASSERT_TRUE(WriteTree(folder, caller));
  {
    WorkDirRecord killed(folder.c_str());
    ASSERT_EQ(killed.CreateFolder(), safefolder::ChainResult::kReady);
    ASSERT_EQ(killed.Claim(nullptr), WorkDirRecord::ClaimResult::kClaimed);
    ASSERT_TRUE(killed.NoteFile(L"setup.exe"));
    ASSERT_TRUE(killed.NoteFile(L"tool.dll"));
    ASSERT_TRUE(killed.CommitNotes());
    ASSERT_TRUE(WriteTree(folder, {{L"setup.exe", "package's"}, {L"tool.dll", "package's"}}));
  }
  HANDLE open = CreateFileW((folder + L"\\setup.exe").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  {
    WorkDirRecord next(folder.c_str());
    ASSERT_EQ(next.CreateFolder(), safefolder::ChainResult::kReady);
    EXPECT_EQ(next.Claim(nullptr), WorkDirRecord::ClaimResult::kNotRecovered);
    EXPECT_FALSE(next.NoteFile(L"setup.exe"));
  }
  CloseHandle(open);
  for (const std::wstring& pending : wineside::PendingDeletions())
    EXPECT_NE(pending.find(scratch.Path()), 0u) << pending << " was handed to the restart";
  WorkDirRecord last(folder.c_str());
  ASSERT_EQ(last.CreateFolder(), safefolder::ChainResult::kReady);
  bool recovered = false;
  EXPECT_EQ(last.Claim(&recovered), WorkDirRecord::ClaimResult::kClaimed);
  EXPECT_TRUE(recovered);
  EXPECT_TRUE(last.RemoveCreated());
  EXPECT_EQ(Snapshot(folder), caller);
}

// A journal only acts inside the folder: names that climb out, pass through
// a link or name a set-aside folder elsewhere are passed over.
TEST(RunMarker, AJournalNeverReachesOutsideTheFolder) {
  ScratchFolder scratch;
  PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  const std::wstring outside = scratch / L"outside";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(scratch / L"victim.txt", "victim"));
  ASSERT_TRUE(WriteFile(outside + L"\\victim.txt", "victim"));
  ASSERT_TRUE(wineside::MakeSymlink(outside, folder + L"\\link"));
  ASSERT_TRUE(WriteFile(folder + L"\\mine.txt", "caller's"));
  const std::wstring journal =
      L"F\t..\\victim.txt\nF\tlink\\victim.txt\nF\tC:\\victim.txt\nA\t..\\outside\n"
      L"K\t0\tmine.txt\nF\tmine.txt\nF\tcut";  // the last line never ended
  HANDLE marker = CreateFileW((folder + L"\\" + kRunMarkerName).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, 0, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(marker, journal.data(),
                          static_cast<DWORD>(journal.size() * sizeof(wchar_t)), &written, nullptr));
  CloseHandle(marker);
  ASSERT_TRUE(WriteFile(folder + L"\\cut", "caller's"));

  WorkDirRecord next(folder.c_str());
  ASSERT_EQ(next.CreateFolder(), safefolder::ChainResult::kReady);
  EXPECT_EQ(next.Claim(nullptr), WorkDirRecord::ClaimResult::kClaimed);
  EXPECT_EQ(ReadText(scratch / L"victim.txt"), "victim");
  EXPECT_EQ(ReadText(outside + L"\\victim.txt"), "victim");
  // Set aside (by its journal) but with no copy there: the caller's file
  // never went, and stays.
  EXPECT_EQ(ReadText(folder + L"\\mine.txt"), "caller's");
  EXPECT_EQ(ReadText(folder + L"\\cut"), "caller's");
  EXPECT_TRUE(next.RemoveCreated());
  EXPECT_FALSE(Exists(folder + L"\\" + kRunMarkerName));
}

// A marker with a journal that another account could have written is
// never acted on: the run does not take the folder.
TEST(RunMarker, AJournalOfAnotherAccountIsRefused) {
  ScratchFolder scratch;
  PendingGuard guard{scratch.Path()};
  const std::wstring folder = scratch / L"inst";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(folder + L"\\mine.txt", "caller's"));
  const std::wstring markerPath = folder + L"\\" + kRunMarkerName;
  const std::wstring journal = L"F\tmine.txt\n";
  HANDLE marker =
      CreateFileW(markerPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(marker, journal.data(),
                          static_cast<DWORD>(journal.size() * sizeof(wchar_t)), &written, nullptr));
  CloseHandle(marker);
  const std::string unixPath = wineside::UnixPath(markerPath);
  if (!wineside::RunUnix({"/bin/chown", "nobody", unixPath}) ||
      !wineside::RunUnix({"/bin/chmod", "666", unixPath})) {
    GTEST_SKIP() << "this account cannot hand a file to another";
  }
  WorkDirRecord next(folder.c_str());
  ASSERT_EQ(next.CreateFolder(), safefolder::ChainResult::kReady);
  EXPECT_EQ(next.Claim(nullptr), WorkDirRecord::ClaimResult::kFailed);
  EXPECT_EQ(ReadText(folder + L"\\mine.txt"), "caller's");
}

}  // namespace
