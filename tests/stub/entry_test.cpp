/*
 * Checks how a run's path and result become the process exit code, and how the language is chosen.
 * ExitCodeFor is tested with the parent check passed in as a function, so both answers can be
 * tried without a real agent and the calls can be counted. MsiExitCodeFor is a separate mapping
 * with its own table. The language tests cover the mapping of names and then its use on the
 * system's own locale.
 */
#include "stub/entry.h"

#include <gtest/gtest.h>

namespace {

bool AgentParent() { return true; }
bool OtherParent() { return false; }
int agentCalls = 0;
// Answers like AgentParent but counts, so a test can tell whether the parent was asked at all.
bool CountingAgent() {
  ++agentCalls;
  return true;
}

struct ExitCase {
  EntryPath path;
  int32_t result;
  bool dosRetCode;
  bool agent;
  int expected;
};

class ExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeTest, FollowsThePathTable) {
  const ExitCase& c = GetParam();
  // Either the option or an agent parent is enough to invert, and both together still invert once:
  // result 0 with both gives 1, not 0. Inverting keeps no detail, so 3010 becomes 0 just as 1
  // does.
  EXPECT_EQ(ExitCodeFor(c.path, c.result, c.dosRetCode, c.agent ? AgentParent : OtherParent),
            c.expected);
}

// paths x "/dosretcode" x parent agent
INSTANTIATE_TEST_SUITE_P(
    Entry, ExitCodeTest,
    ::testing::Values(
        // usage help: 1, never inverted
        ExitCase{EntryPath::UsageHelp, 1, false, false, 1},
        ExitCase{EntryPath::UsageHelp, 1, true, false, 1},
        ExitCase{EntryPath::UsageHelp, 1, false, true, 1},
        // unreadable archive: a failure, inverted like any other
        ExitCase{EntryPath::ArchiveUnreadable, 0, false, false, 0},
        ExitCase{EntryPath::ArchiveUnreadable, 0, true, false, 1},
        ExitCase{EntryPath::ArchiveUnreadable, 0, false, true, 1},
        ExitCase{EntryPath::ArchiveUnreadable, 0, true, true, 1},
        // extract only: the run's value, never inverted
        ExitCase{EntryPath::ExtractOnly, 1, false, false, 1},
        ExitCase{EntryPath::ExtractOnly, 0, true, false, 0},
        ExitCase{EntryPath::ExtractOnly, 1, true, true, 1},
        ExitCase{EntryPath::ExtractOnly, 0, false, true, 0},
        // normal end: the result itself, or 1 for 0 and 0 for the rest when inverted
        ExitCase{EntryPath::Normal, 0, false, false, 0},
        ExitCase{EntryPath::Normal, 1, false, false, 1},
        ExitCase{EntryPath::Normal, 2, false, false, 2},
        ExitCase{EntryPath::Normal, 3, false, false, 3},
        ExitCase{EntryPath::Normal, 3010, false, false, 3010},
        ExitCase{EntryPath::Normal, -5, false, false, -5},
        ExitCase{EntryPath::Normal, 0, true, false, 1},
        ExitCase{EntryPath::Normal, 1, true, false, 0},
        ExitCase{EntryPath::Normal, 2, true, false, 0},
        ExitCase{EntryPath::Normal, 3, true, false, 0},
        ExitCase{EntryPath::Normal, 3010, true, false, 0},
        ExitCase{EntryPath::Normal, 0, false, true, 1},
        ExitCase{EntryPath::Normal, 2, false, true, 0},
        ExitCase{EntryPath::Normal, 3, false, true, 0},
        ExitCase{EntryPath::Normal, 0, true, true, 1}));

// Results 0 to 3 of a normal run are translated, and other values pass unchanged, as 5 and the
// negative one show. Usage help and extract only keep their value, so a 1 there stays 1 although a
// normal 1 becomes 0.
TEST(Entry, MsiConventionFollowsThePathAndResult) {
  const struct {
    EntryPath path;
    int32_t result;
    int expected;
  } cases[] = {
      {EntryPath::UsageHelp, 1, 1},    {EntryPath::ExtractOnly, 1, 1},
      {EntryPath::ExtractOnly, 0, 0},  {EntryPath::ArchiveUnreadable, 0, 1603},
      {EntryPath::Normal, 0, 1603},    {EntryPath::Normal, 1, 0},
      {EntryPath::Normal, 2, 3010},    {EntryPath::Normal, 3, 1602},
      {EntryPath::Normal, 5, 5},       {EntryPath::Normal, 3010, 3010},
      {EntryPath::Normal, 1603, 1603}, {EntryPath::Normal, -1073741819, -1073741819},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MsiExitCodeFor(c.path, c.result), c.expected)
        << "path " << static_cast<int>(c.path) << ", result " << c.result;
  }
  // A folder another installation holds: retry later, not a failure of the package.
  EXPECT_EQ(MsiExitCodeFor(EntryPath::Normal, 0, true), 1618);
  // The held-folder flag matters for a failed result; a successful run still reports 0.
  EXPECT_EQ(MsiExitCodeFor(EntryPath::Normal, 1, true), 0);
}

TEST(Entry, AgentTestIsNotMadeWithDosRetCode) {
  // The counter is shared by the whole file, so it starts from zero here.
  agentCalls = 0;
  EXPECT_EQ(ExitCodeFor(EntryPath::Normal, 0, true, CountingAgent), 1);
  // The option has already decided the inversion, so the parent's answer could change nothing.
  EXPECT_EQ(agentCalls, 0);
  EXPECT_EQ(ExitCodeFor(EntryPath::Normal, 0, false, CountingAgent), 1);
  EXPECT_EQ(agentCalls, 1);
  EXPECT_EQ(ExitCodeFor(EntryPath::UsageHelp, 1, false, CountingAgent), 1);
  // Still one call: usage help is never inverted, so the parent is not asked.
  EXPECT_EQ(agentCalls, 1);
}

// A name has to match one of the two-letter codes as a whole, ignoring case; "fra" and "z"
// therefore fall back to English, as do the empty and the null name.
TEST(Entry, LanguageNamesMapToCodes) {
  const struct {
    const wchar_t* name;
    const wchar_t* code;
  } cases[] = {{L"fr", L"fr"},
               {L"es", L"es"},
               {L"de", L"de"},
               {L"it", L"it"},
               {L"ja", L"ja"},
               {L"zh", L"zh"},
               {L"ZH", L"zh"},
               {L"ko", L"en"},
               {L"en", L"en"},
               {L"pt", L"en"},
               {L"", L"en"},
               {nullptr, L"en"},
               {L"fra", L"en"},
               {L"z", L"en"},
               // the English names the locale reports are not ISO names
               {L"Chinese", L"en"},
               {L"French", L"en"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(LanguageCodeFor(c.name), c.code) << (c.name ? c.name : L"(null)");
  }
}

TEST(Entry, DetectLanguageFollowsTheSystemLanguage) {
  // Nine characters are the most Windows returns for this name, terminator included.
  wchar_t name[9] = {};
  ASSERT_GT(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME, name, 9), 0);
  // Holds no terminator at first, so the comparison works only if DetectLanguage writes the two
  // letters and the null.
  wchar_t code[3] = {L'x', L'x', L'x'};
  DetectLanguage(code);
  EXPECT_STREQ(code, LanguageCodeFor(name));
}

TEST(Entry, TestRunnerIsNotStartedByTheAgent) { EXPECT_FALSE(IsLaunchedByAgent()); }

}  // namespace
