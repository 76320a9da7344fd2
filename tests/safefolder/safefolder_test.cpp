/*
 * Runs FolderChain and OpenPlainFile on real folders and files in a scratch folder and checks both
 * the result returned and what is left on disk. FolderChain takes its folder-creating function
 * from ChainOptions, so the tests pass in functions that record each call or refuse after a set
 * number. Those functions share state with the tests through two globals, which a test has to
 * reset before it relies on them. The access list is examined inside the create call, and the file
 * tests look at handles, last error codes and file contents.
 */
#include "safefolder/safefolder.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "stub/wineside.h"
#include "support/support.h"

using safefolder::ChainOptions;
using safefolder::ChainResult;
using safefolder::FolderChain;
using support::CountEntries;
using support::ReadText;
using wineside::Exists;
using wineside::ScratchFolder;
using wineside::WriteFile;

namespace {

// What each folder creation was handed, looked at while the call lasts
// (Wine keeps no access lists on disk).
struct Creation {
  std::wstring path;
  bool hasDescriptor = false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  std::wstring sddl;
  // Stays false when there is no descriptor or no access list, not just when the entries differ.
  bool acesAsListed = false;
};
// RecordingCreate has no context argument, so it reports here. It only appends, and some tests
// leave their records behind: clear this before counting.
std::vector<Creation> creations;

struct ExpectedAce {
  WELL_KNOWN_SID_TYPE who;
  ACCESS_MASK mask;
};

// Order counts: entry i must match expected[i], so the same entries in another order fail.
// Comparing the counts first keeps expected[i] in range.
bool AcesAre(const ACL* acl, const std::vector<ExpectedAce>& expected) {
  if (acl->AceCount != expected.size()) return false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, &ace)) return false;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    if (!CreateWellKnownSid(expected[i].who, nullptr, sid, &sidSize)) return false;
    // The flags are compared for equality, so an extra one such as INHERITED_ACE fails too. The
    // SID is stored inside the entry from SidStart on, which is why the address of that field
    // serves as the SID.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        allowed->Header.AceFlags != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) ||
        allowed->Mask != expected[i].mask ||
        !EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid)) {
      return false;
    }
  }
  return true;
}

const std::vector<ExpectedAce> kRecordAces = {
    {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
    {WinLocalSystemSid, FILE_ALL_ACCESS},
    {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};

BOOL WINAPI RecordingCreate(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
  Creation c;
  c.path = path;
  if (attributes && attributes->lpSecurityDescriptor) {
    c.hasDescriptor = true;
    DWORD revision = 0;
    GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &c.control, &revision);
    BOOL present = FALSE, defaulted = TRUE;
    PACL acl = nullptr;
    // An access list can be present and still null, which Windows takes as full access for
    // everyone. AcesAre would read through that null pointer, so the case is left as not matching.
    if (GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &acl, &defaulted) &&
        present && acl) {
      c.acesAsListed = AcesAre(acl, kRecordAces);
    }
    LPWSTR text = nullptr;
    // Only the DACL is asked for, so the text starts at "D:" with no owner or group. The system
    // allocates the string, and it is freed once copied.
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            attributes->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
      c.sddl = text;
      LocalFree(text);
    }
  }
  // Recorded before the real call, so a failed attempt counts too and nothing runs after
  // CreateDirectoryW that could change the last error its caller sees.
  creations.push_back(c);
  return CreateDirectoryW(path, attributes);
}

ChainOptions RecordOptions() {
  ChainOptions options;
  options.sddl = safefolder::kRecordSddl;
  options.checkOwner = true;
  options.create = RecordingCreate;
  return options;
}

TEST(FolderChain, ProtectsTheTopLevelItMakesAndLetsDeeperLevelsInherit) {
  ScratchFolder scratch;
  creations.clear();
  FolderChain chain;
  // '/' separates as well as '\'.
  ASSERT_EQ(chain.Make((scratch.Path() + L"\\ryxsystem/log\\deep\\").c_str(), RecordOptions()),
            ChainResult::kReady);
  EXPECT_STREQ(chain.FirstCreated(), (scratch / L"ryxsystem").c_str());
  // One call each for ryxsystem, log and deep: the trailing separator adds no fourth level, and
  // the scratch folder, already there, leads to no call.
  ASSERT_EQ(creations.size(), 3u);
  EXPECT_EQ(creations[0].path, scratch / L"ryxsystem");
  EXPECT_TRUE(creations[0].hasDescriptor);
  EXPECT_TRUE(creations[0].control & SE_DACL_PRESENT);
  EXPECT_TRUE(creations[0].control & SE_DACL_PROTECTED) << "would inherit the drive root's entries";
  EXPECT_TRUE(creations[0].acesAsListed) << creations[0].sddl;
  // 0x1200a9 is FILE_GENERIC_READ (0x120089) combined with FILE_GENERIC_EXECUTE (0x1200a0), the
  // mask kRecordAces lists for Users.
  EXPECT_EQ(creations[0].sddl, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)");
  for (size_t i = 1; i < creations.size(); ++i) {
    EXPECT_FALSE(creations[i].hasDescriptor)
        << creations[i].path << " inherits from the level above";
  }
  EXPECT_TRUE(Exists(scratch / L"ryxsystem\\log\\deep"));

  // A second time nothing is made and nothing is handed out.
  creations.clear();
  // The first chain is still held here, so this also shows that two chains can hold the same
  // levels at once.
  FolderChain again;
  EXPECT_EQ(again.Make((scratch / L"ryxsystem\\log").c_str(), RecordOptions()),
            ChainResult::kReady);
  EXPECT_STREQ(again.FirstCreated(), L"");
  EXPECT_TRUE(creations.empty());
}

// While the chain is held, no level can be renamed (and so swapped for a
// link); let go, they can.
TEST(FolderChain, KeepsEveryLevelFromBeingRenamedWhileHeld) {
  ScratchFolder scratch;
  ASSERT_TRUE(CreateDirectoryW((scratch / L"existing").c_str(), nullptr));
  FolderChain chain;
  ASSERT_EQ(chain.Make((scratch / L"existing\\made").c_str(), RecordOptions()),
            ChainResult::kReady);
  // One level was there before and the other was made by the chain; both must be held.
  for (const wchar_t* level : {L"existing", L"existing\\made"}) {
    EXPECT_FALSE(MoveFileW((scratch / level).c_str(), (scratch / L"moved").c_str())) << level;
  }
  chain.Release();
  EXPECT_TRUE(MoveFileW((scratch / L"existing\\made").c_str(), (scratch / L"moved").c_str()));
}

TEST(FolderChain, RefusesALinkOnEveryLevelAndMakesNothingThroughIt) {
  struct Case {
    const wchar_t* link;    // made a link to "elsewhere"
    const wchar_t* folder;  // the chain asked for
  } const cases[] = {
      {L"ryxsystem", L"ryxsystem\\log"},
      {L"ryxsystem\\log", L"ryxsystem\\log"},
      {L"ryxsystem\\log", L"ryxsystem\\log\\deeper"},
      {L"ryxsystem", L"ryxsystem"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const std::wstring elsewhere = scratch / L"elsewhere";
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    // The levels above the link are real folders.
    const std::wstring link = c.link;
    // For "ryxsystem\log" the separator is at 9, so "ryxsystem" is created and the search then
    // ends. A link without a separator needs no folder above it.
    for (size_t slash = link.find(L'\\'); slash != std::wstring::npos;
         slash = link.find(L'\\', slash + 1)) {
      ASSERT_TRUE(CreateDirectoryW((scratch / link.substr(0, slash)).c_str(), nullptr));
    }
    ASSERT_TRUE(wineside::MakeSymlink(elsewhere, scratch / link)) << c.link;
    for (bool checkOwner : {true, false}) {
      FolderChain chain;
      ChainOptions options = RecordOptions();
      options.checkOwner = checkOwner;
      EXPECT_EQ(chain.Make((scratch / c.folder).c_str(), options), ChainResult::kLink)
          << c.link << " " << c.folder;
      EXPECT_STREQ(chain.FirstCreated(), L"");
    }
    EXPECT_EQ(CountEntries(elsewhere), 0u) << c.link;
  }
}

TEST(FolderChain, RefusesAFolderOfAnotherAccountWhereTheOwnerIsChecked) {
  ScratchFolder scratch;
  const std::wstring planted = scratch / L"ryxsystem";
  ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr));
  // Wine shows a folder of another Unix account as owned by someone else.
  if (!wineside::RunUnix({"/bin/chown", "nobody", wineside::UnixPath(planted)})) {
    GTEST_SKIP() << "this account cannot hand a folder to another";
  }
  FolderChain checked;
  EXPECT_EQ(checked.Make((planted + L"\\log").c_str(), RecordOptions()),
            ChainResult::kForeignOwner);
  EXPECT_FALSE(Exists(planted + L"\\log"));
  // Same path with only the owner check off: its success shows that the refusal above came from
  // the owner alone.
  ChainOptions unchecked = RecordOptions();
  unchecked.checkOwner = false;
  FolderChain chain;
  EXPECT_EQ(chain.Make((planted + L"\\log").c_str(), unchecked), ChainResult::kReady);
  EXPECT_TRUE(Exists(planted + L"\\log"));
}

TEST(FolderChain, MakesNothingForAPathThatIsNotAbsolute) {
  creations.clear();
  for (const wchar_t* path : {L"ryxrel\\log", L"C:ryxrel", L"\\ryxrel", L"\\\\?\\C:\\ryxrel",
                              L"\\\\.\\C:\\ryxrel", L"", L"C:\\ryxtest\\..\\ryxrel"}) {
    FolderChain chain;
    EXPECT_EQ(chain.Make(path, RecordOptions()), ChainResult::kNotMade) << path;
  }
  // The create function was not called even once, so these paths are refused before the first
  // level is tried.
  EXPECT_TRUE(creations.empty());
  EXPECT_EQ(safefolder::RootLength(L"C:\\x"), 3u);
  // The root includes the separator after the share: 2 + 6 + 1 + 5 + 1 = 15. A server without a
  // share has no root, hence 0 below.
  EXPECT_EQ(safefolder::RootLength(L"\\\\server\\share\\x"), 15u);
  EXPECT_EQ(safefolder::RootLength(L"\\\\server"), 0u);
}

int createsLeft = 0;
BOOL WINAPI CreateThenRefuse(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
  // The count drops on refused calls as well and goes below zero, so once it has run out every
  // later call is refused until a test sets it again.
  if (createsLeft-- > 0) return CreateDirectoryW(path, attributes);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(FolderChain, RemovesTheLevelsItMadeWhenALowerOneCannotBeMade) {
  ScratchFolder scratch;
  ASSERT_TRUE(CreateDirectoryW((scratch / L"kept").c_str(), nullptr));
  ASSERT_TRUE(WriteFile(scratch / L"kept\\own.txt"));
  ChainOptions options = RecordOptions();
  options.create = CreateThenRefuse;
  // a and b are made, c is refused and d is never reached. Make must then take b and a away again
  // but leave kept, which it did not create.
  createsLeft = 2;
  FolderChain chain;
  EXPECT_EQ(chain.Make((scratch / L"kept\\a\\b\\c\\d").c_str(), options), ChainResult::kNotMade);
  EXPECT_STREQ(chain.FirstCreated(), L"");
  EXPECT_FALSE(Exists(scratch / L"kept\\a"));
  EXPECT_TRUE(Exists(scratch / L"kept\\own.txt"));

  // A file where a folder should be: nothing is made below or beside it.
  ASSERT_TRUE(WriteFile(scratch / L"blocker"));
  FolderChain blocked;
  EXPECT_EQ(blocked.Make((scratch / L"blocker\\log").c_str(), RecordOptions()),
            ChainResult::kNotMade);
  EXPECT_EQ(ReadText(scratch / L"blocker"), "data");
}

// ---- OpenPlainFile ----

HANDLE OpenForAppend(const std::wstring& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the end of the file,
  // wherever the file pointer is. OPEN_ALWAYS creates a missing file and leaves an existing one at
  // its length.
  return safefolder::OpenPlainFile(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
}

TEST(OpenPlainFile, OpensOrCreatesAPlainFileWithoutCuttingIt) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteFile(scratch / L"old.log", "earlier"));
  for (const std::wstring name : {L"old.log", L"new.log"}) {
    HANDLE h = OpenForAppend(scratch / name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(h, "+", 1, &written, nullptr));
    CloseHandle(h);
  }
  EXPECT_EQ(ReadText(scratch / L"old.log"), "earlier+");
  EXPECT_EQ(ReadText(scratch / L"new.log"), "+");
  EXPECT_EQ(
      safefolder::OpenPlainFile((scratch / L"missing.log").c_str(), GENERIC_READ, 0, OPEN_EXISTING),
      INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS empties an existing file as part of opening it, so it has to be turned down
  // before the open; the content check below would show a late refusal.
  EXPECT_EQ(
      safefolder::OpenPlainFile((scratch / L"old.log").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS),
      INVALID_HANDLE_VALUE)
      << "a disposition that cuts before the check";
  EXPECT_EQ(ReadText(scratch / L"old.log"), "earlier+");
}

TEST(OpenPlainFile, RefusesASecondNameALinkAndAFolderAndKeepsTheirBytes) {
  ScratchFolder scratch;
  const std::wstring victim = scratch / L"victim.txt";
  ASSERT_TRUE(WriteFile(victim, "precious"));
  // A hard link is no reparse point and looks like an ordinary file, yet it shares its bytes with
  // victim.txt, so appending through it would change the victim.
  ASSERT_TRUE(CreateHardLinkW((scratch / L"hard.log").c_str(), victim.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((scratch / L"folder.log").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((scratch / L"elsewhere").c_str(), nullptr));
  ASSERT_TRUE(wineside::MakeSymlink(scratch / L"elsewhere", scratch / L"dirlink.log"));
  for (const std::wstring name : {L"hard.log", L"folder.log", L"dirlink.log"}) {
    // Cleared each round so that the code left by the previous name cannot satisfy the check
    // below.
    SetLastError(0);
    EXPECT_EQ(OpenForAppend(scratch / name), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE)) << name;
  }
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_EQ(CountEntries(scratch / L"elsewhere"), 0u);
}

}  // namespace
