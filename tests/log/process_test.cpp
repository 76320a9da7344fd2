// The log written by other processes: two runs sharing the main log at the
// same time, and a program that carries a version resource.
#include "log/cmplog.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logtest.h"
#include "support/held_file.h"
#include "support/support.h"

namespace {

// RAII owner of a started process.
class Process {
 public:
  explicit Process(const std::wstring& arguments) {
    std::wstring command = L"\"" + support::SiblingProgram(L"log_writer.exe") + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info_))
      CloseHandle(info_.hThread);
    else
      info_.hProcess = nullptr;
  }
  ~Process() {
    if (info_.hProcess) CloseHandle(info_.hProcess);
  }
  bool started() const { return info_.hProcess != nullptr; }
  // The exit code, or -1 when it did not end within the time.
  long Wait(DWORD milliseconds) const {
    if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION info_{};
};

// A folder argument: a backslash before the closing quote would escape it.
std::wstring Quoted(const std::wstring& folder) { return L"\"" + folder + L"\\\""; }

std::wstring Arguments(const std::wstring& main, const std::wstring& verbose, int verboseFlag,
                       const wchar_t* tag, int count, const std::wstring& startEvent = L"") {
  return Quoted(main) + L" " + Quoted(verbose) + L" " + std::to_wstring(verboseFlag) + L" " + tag +
         L" " + std::to_wstring(count) + (startEvent.empty() ? L"" : L" " + startEvent);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST(CmpLogProcesses, TwoRunsAppendingAtOnceLoseAndMixNoLine) {
  constexpr int kLines = 4000;
  logtest::TempFolder root;
  std::wstring main = root / L"shared\\";
  // Both writers wait for this event, so that their lines really meet.
  std::wstring eventName = L"ryxlog-start-" + std::to_wstring(GetCurrentProcessId());
  std::unique_ptr<void, decltype(&CloseHandle)> start(
      CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()), &CloseHandle);
  ASSERT_NE(start.get(), nullptr);
  Process a(Arguments(main, root / L"va\\", 0, L"A", kLines, eventName));
  Process b(Arguments(main, root / L"vb\\", 0, L"B", kLines, eventName));
  SetEvent(start.get());
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(b.started());
  EXPECT_EQ(a.Wait(120000), 0);
  EXPECT_EQ(b.Wait(120000), 0);

  const std::string text = logtest::ReadBytes(main + L"ryxsetup.log");
  std::map<char, int> next{{'A', 0}, {'B', 0}};
  int sessionStarts = 0;
  int sessionEnds = 0;
  int bad = 0;
  int turns = 0;  // changes from one writer's lines to the other's
  char last = 0;
  for (const std::string& line : SplitLines(text)) {
    if (line == "Log Session Start...") ++sessionStarts;
    if (line.rfind("Log Session End. [", 0) == 0) ++sessionEnds;
    if (line.empty() || line == std::string(75, '=') || line.rfind("Source:", 0) == 0 ||
        line.rfind("Version:", 0) == 0 || line.rfind("Log Date:", 0) == 0 ||
        line == "Log Session Start..." || line.rfind("Log Session End. [", 0) == 0 ||
        line == "Return Code (" + std::to_string(kLines) + ")")
      continue;
    // "[**ERROR** - ]T iiiiii TTT...": whole, in order, level word on odd lines.
    std::string body = line;
    bool error = body.rfind("**ERROR** - ", 0) == 0;
    if (error) body = body.substr(12);
    char tag = body.empty() ? '?' : body[0];
    char number[16];
    snprintf(number, sizeof number, "%06d", tag == 'A' || tag == 'B' ? next[tag] : 0);
    std::string expected = std::string(1, tag) + " " + number + " " + std::string(120, tag);
    if ((tag != 'A' && tag != 'B') || body != expected || error != (next[tag] % 2 == 1)) {
      if (++bad <= 5)
        ADD_FAILURE() << "broken or misplaced line: \"" << line.substr(0, 200) << "\"";
      continue;
    }
    ++next[tag];
    if (last && tag != last) ++turns;
    last = tag;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(next['A'], kLines);
  EXPECT_EQ(next['B'], kLines);
  EXPECT_EQ(sessionStarts, 2);
  EXPECT_EQ(sessionEnds, 2);
  // Otherwise the runs did not overlap and nothing was shown.
  EXPECT_GE(turns, 2) << "the two writers did not run at the same time";
  RecordProperty("writer_turns", turns);
}

// A reader of the main log holds the writers' turn, or the whole file, for
// as long as it likes: a run still writes its whole session and ends.
class CmpLogHeldByReader : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(CmpLogHeldByReader, ARunStillWritesItsSessionAndEnds) {
  constexpr int kLines = 20;
  logtest::TempFolder root;
  std::wstring main = root / L"m\\";
  {
    // The log the reader opens: one session before.
    Process first(Arguments(main, root / L"v1\\", 0, L"A", 1));
    ASSERT_TRUE(first.started());
    ASSERT_EQ(first.Wait(60000), 0);
  }
  support::HeldFile reader(main + L"ryxsetup.log", GetParam());
  ASSERT_TRUE(reader.Held());
  Process writer(Arguments(main, root / L"v2\\", 0, L"B", kLines));
  ASSERT_TRUE(writer.started());
  // A writer waiting for a turn that never comes would never end.
  ASSERT_EQ(writer.Wait(120000), 0) << "the run did not end while the log was held";

  std::string lines;
  for (int i = 0; i < kLines; ++i) {
    char number[16];
    snprintf(number, sizeof number, "%06d", i);
    lines += std::string(i % 2 ? "**ERROR** - " : "") + "B " + number + " " +
             std::string(120, 'B') + "\r\n";
  }
  const std::string header = logtest::MainHeader("log_writer.exe", "7.12.1234.56789");
  EXPECT_TRUE(logtest::MatchesLog(logtest::ReadBytes(main + L"ryxsetup.log"),
                                  header + "A 000000 " + std::string(120, 'A') + "\r\n" +
                                      logtest::Footer(1) + header + lines +
                                      logtest::Footer(kLines)));
}

INSTANTIATE_TEST_SUITE_P(LockForms, CmpLogHeldByReader,
                         ::testing::Values(L"turn", L"turnshared", L"whole"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           return support::Narrow(info.param);
                         });

TEST(CmpLogProcesses, HeaderShowsTheFileVersionOfAProgramThatHasOne) {
  logtest::TempFolder root;
  std::wstring main = root / L"m\\";
  std::wstring verbose = root / L"v\\";
  Process writer(Arguments(main, verbose, 1, L"V", 1));
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(writer.Wait(60000), 0);
  const std::string line = "V 000000 " + std::string(120, 'V') + "\r\n";
  const std::string footer = logtest::Footer(1);
  EXPECT_TRUE(logtest::MatchesLog(
      logtest::ReadBytes(main + L"ryxsetup.log"),
      logtest::MainHeader("log_writer.exe", "7.12.1234.56789") + line + footer));
  EXPECT_TRUE(logtest::MatchesLog(
      logtest::ReadBytes(verbose + L"log_writer.exe.log"),
      logtest::VerboseHeader("log_writer.exe", "7.12.1234.56789", "3.4.0.0") + line + footer));
}

}  // namespace
