#include "stub/reboot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stub/boxwatch.h"
#include "ui/prompter.h"
#include "stub/wineside.h"

namespace {

const std::wstring kMediaCaption = L"Disks Found in Drives";
const std::wstring kMediaWarning =
    L"A disk is in a floppy drive or CD-ROM drive.  Please remove any disks in these drives before "
    L"rebooting.";
const std::wstring kRebootMessage = L"Brelmont Setup is initiating a reboot of your system.";

// Looks the privilege up in the process token. False also covers a token that cannot be read or a
// list that does not hold the privilege.
bool ShutdownPrivilegeEnabled() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // Aligned because the bytes are read as a TOKEN_PRIVILEGES structure below.
  alignas(8) BYTE buffer[4096];
  DWORD size = 0;
  LUID shutdown;
  bool enabled = false;
  if (GetTokenInformation(token, TokenPrivileges, buffer, sizeof(buffer), &size) &&
      LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &shutdown)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID& luid = privileges->Privileges[i].Luid;
      if (luid.LowPart == shutdown.LowPart && luid.HighPart == shutdown.HighPart) {
        enabled = privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED;
      }
    }
  }
  CloseHandle(token);
  return enabled;
}

void DisableShutdownPrivilege() {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(
      LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid));
  // Zero disables the privilege but leaves it in the token, so the code under test can enable it
  // again.
  privileges.Privileges[0].Attributes = 0;
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
  // Read back from the token because AdjustTokenPrivileges can report success without having
  // changed the privilege.
  ASSERT_FALSE(ShutdownPrivilegeEnabled());
}

// The real system, except that the restart request is only written down,
// and the media answer or the token can be set by the test.
class RecordingRestart : public WindowsRestart {
 public:
  // Real passes the call on, Unavailable fails at opening, and QueryOnly opens but fails at the
  // adjustment that follows.
  enum class Token { Real, Unavailable, QueryOnly };
  struct Request {
    std::wstring message;
    DWORD timeout;
    bool forceAppsClosed;
    bool rebootAfter;
    bool privilegeEnabled;
    size_t boxesBefore;
  };

  std::optional<bool> media;  // none: ask the drives
  Token token = Token::Real;
  // Optional and not owned. Without it, boxesBefore is recorded as 0.
  MessageBoxWatch* watch = nullptr;
  std::vector<Request> requests;

  bool MediaPresent() override { return media ? *media : WindowsRestart::MediaPresent(); }
  HANDLE OpenToken() override {
    HANDLE h = nullptr;
    switch (token) {
      case Token::Real:
        return WindowsRestart::OpenToken();
      case Token::Unavailable:
        return nullptr;
      case Token::QueryOnly:
        // A real token that refuses the privilege adjustment.
        return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h) ? h : nullptr;
    }
    return nullptr;
  }
  bool RequestShutdown(wchar_t* message, DWORD timeout, bool forceAppsClosed,
                       bool rebootAfter) override {
    // The privilege and the number of boxes are read at the moment of the request, because their
    // state after the run would not prove the order. The watch records a box before pressing its
    // button, so an answered box is already counted here.
    requests.push_back({message, timeout, forceAppsClosed, rebootAfter, ShutdownPrivilegeEnabled(),
                        watch ? watch->Texts().size() : 0});
    return true;
  }
};

// A message too long for its field is cut, as _TRUNCATE asks, and does not end the program.
RunOptions Options(bool silent, const wchar_t* message = L"", int32_t timeout = 0) {
  RunOptions options;
  options.silent = silent;
  options.rebootAllowed = true;
  wcsncpy_s(options.rebootMessage, kRebootMessageChars, message, _TRUNCATE);
  options.rebootTimeout = timeout;
  return options;
}

// A restart as the run asks for it: through the prompter of a silent run,
// or of a run with windows.
void RestartWith(const RunOptions& options, RestartPlatform& system) {
  SilentPrompter silent;
  WindowPrompter windows(nullptr);
  Prompter& prompter = options.silent ? static_cast<Prompter&>(silent) : windows;
  RebootSystemWith(options, prompter, system);
}

class RebootSystemTest : public ::testing::Test {
 protected:
  // Starting with the privilege off means that finding it on at the request shows the sequence
  // enabled it.
  void SetUp() override { DisableShutdownPrivilege(); }
};

TEST_F(RebootSystemTest, SilentWithMediaShowsNoBoxAndRestarts) {
  MessageBoxWatch watch(kMediaCaption);
  RecordingRestart system;
  system.media = true;
  RestartWith(Options(true), system);
  watch.Stop();
  EXPECT_TRUE(watch.Texts().empty());
  ASSERT_EQ(system.requests.size(), 1u);
  const auto& request = system.requests[0];
  EXPECT_EQ(request.message, kRebootMessage);
  EXPECT_EQ(request.timeout, 0u);
  EXPECT_TRUE(request.forceAppsClosed);
  EXPECT_TRUE(request.rebootAfter);
  EXPECT_TRUE(request.privilegeEnabled);
}

TEST_F(RebootSystemTest, WarnsAboutMediaBeforeTheRestartUnlessSilent) {
  const struct {
    bool silent;
    bool media;
    size_t boxes;
  } cases[] = {{false, true, 1}, {false, false, 0}, {true, false, 0}};
  for (const auto& c : cases) {
    MessageBoxWatch watch(kMediaCaption);
    RecordingRestart system;
    system.media = c.media;
    system.watch = &watch;
    RestartWith(Options(c.silent), system);
    watch.Stop();
    const auto texts = watch.Texts();
    ASSERT_EQ(texts.size(), c.boxes) << c.silent << c.media;
    if (c.boxes) {
      EXPECT_EQ(texts[0], kMediaWarning);
    }
    ASSERT_EQ(system.requests.size(), 1u);
    EXPECT_EQ(system.requests[0].boxesBefore, c.boxes)
        << "the box comes first, the restart after it";
  }
}

TEST_F(RebootSystemTest, PassesTheMessageAndTimeOutGiven) {
  const std::wstring longest(kRebootMessageChars - 1, L'm');
  const struct {
    const wchar_t* message;
    int32_t timeout;
    std::wstring expectedMessage;
    DWORD expectedTimeout;
  } cases[] = {{L"", 0, kRebootMessage, 0},
               {L"Restarting for the new driver", 60, L"Restarting for the new driver", 60},
               {L"", 3600, kRebootMessage, 3600},
               {longest.c_str(), 5, longest, 5},
               {L"", -5, kRebootMessage, 0}};
  for (const auto& c : cases) {
    RecordingRestart system;
    system.media = false;
    RestartWith(Options(true, c.message, c.timeout), system);
    ASSERT_EQ(system.requests.size(), 1u) << c.timeout;
    EXPECT_EQ(system.requests[0].message, c.expectedMessage);
    EXPECT_EQ(system.requests[0].timeout, c.expectedTimeout);
  }
}

TEST_F(RebootSystemTest, ATokenThatCannotBeOpenedOrAdjustedAsksForNoRestart) {
  for (auto token : {RecordingRestart::Token::Unavailable, RecordingRestart::Token::QueryOnly}) {
    MessageBoxWatch watch(kMediaCaption);
    RecordingRestart system;
    system.media = true;
    system.token = token;
    RestartWith(Options(false), system);
    watch.Stop();
    EXPECT_TRUE(system.requests.empty());
    EXPECT_EQ(watch.Texts().size(), 1u) << "the warning comes before the token";
    EXPECT_FALSE(ShutdownPrivilegeEnabled());
  }
}

// Wine's restart call only logs that it is not implemented and reports
// success; the program's own entry reaches it with its options and returns.
TEST_F(RebootSystemTest, TheProgramsEntryReachesTheRealRequest) {
  WindowsRestart real;
  wchar_t message[] = L"test";
  EXPECT_TRUE(real.RequestShutdown(message, 0, true, true));
  const RunOptions options = Options(true, L"from the options", 30);
  SilentPrompter prompter;
  MessageBoxWatch watch(kMediaCaption);
  RebootSystem(options, prompter);
  watch.Stop();
  EXPECT_TRUE(watch.Texts().empty());
  EXPECT_TRUE(ShutdownPrivilegeEnabled());
}

// ---- RemovableMediaPresent, with drive letters made for the test ----

class MediaDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A media drive that is already there would make the cases that expect false fail for the
    // wrong reason.
    ASSERT_FALSE(RemovableMediaPresent()) << "the prefix already has media drives";
  }
  wineside::ScratchFolder medium_;
  std::string Folder(bool inserted) {
    const std::string folder = wineside::UnixPath(medium_.Path());
    // A path that does not exist plays the empty drive: the letter is defined but there is nothing
    // to read behind it.
    return inserted ? folder : folder + "/absent";
  }
};

TEST_F(MediaDriveTest, CountsFloppyAndOpticalDrivesWithAMedium) {
  // Optical drives count at any letter, while a removable drive counts only as A or B, so a
  // removable drive at E with a medium does not.
  const struct {
    wchar_t letter;
    UINT type;
    bool inserted;
    bool counts;
  } cases[] = {
      {L'D', DRIVE_CDROM, true, true},      {L'D', DRIVE_CDROM, false, false},
      {L'R', DRIVE_CDROM, true, true},      {L'A', DRIVE_REMOVABLE, true, true},
      {L'B', DRIVE_REMOVABLE, true, true},  {L'A', DRIVE_REMOVABLE, false, false},
      {L'E', DRIVE_REMOVABLE, true, false}, {L'F', DRIVE_FIXED, true, false},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so the letter is free again before the next case uses it.
    wineside::WineDrive drive(c.letter, c.type, Folder(c.inserted));
    ASSERT_TRUE(drive.Defined()) << static_cast<char>(c.letter);
    const wchar_t root[] = {c.letter, L':', L'\\', L'\0'};
    // Confirms that the drive reports the wanted type, so a failed setup is not mistaken for a
    // wrong count.
    ASSERT_EQ(GetDriveTypeW(root), c.type) << static_cast<char>(c.letter);
    EXPECT_EQ(RemovableMediaPresent(), c.counts)
        << static_cast<char>(c.letter) << " inserted " << c.inserted;
  }
  EXPECT_FALSE(RemovableMediaPresent()) << "the drives are put back";
}

TEST_F(MediaDriveTest, PutsTheErrorModeBack) {
  wineside::WineDrive drive(L'D', DRIVE_CDROM, Folder(false));
  // A mode other than 0 is set so that the check notices both a reset to 0 and a mode left behind
  // by the call. The previous mode is kept and put back at the end.
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  RemovableMediaPresent();
  EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
  SetErrorMode(before);
}

TEST_F(MediaDriveTest, AMediumInTheOpticalDriveShowsTheWarning) {
  DisableShutdownPrivilege();
  wineside::WineDrive drive(L'D', DRIVE_CDROM, Folder(true));
  MessageBoxWatch watch(kMediaCaption);
  RecordingRestart system;  // the real drives
  system.watch = &watch;
  RestartWith(Options(false), system);
  watch.Stop();
  ASSERT_EQ(watch.Texts().size(), 1u);
  EXPECT_EQ(watch.Texts()[0], kMediaWarning);
  ASSERT_EQ(system.requests.size(), 1u);
  EXPECT_EQ(system.requests[0].boxesBefore, 1u);
}

}  // namespace
