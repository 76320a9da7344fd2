// Silent installs of the real stub with "/instpath:" under a system code
// page of 932 (LC_CTYPE=ja_JP.UTF-8) and a user's, and so thread's, code page
// of 1252 (LC_MESSAGES=en_US.UTF-8): the entry "\x83\x41.txt" reads ア.txt
// in the one and ƒA.txt in the other. The run reads every name once, in the
// system's code page: its paths, its checks and its record of the files it
// writes all see the same name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_util.h"
#include "support/support.h"

namespace {

using runtest::BuildPackage;
using runtest::Package;
using runtest::PackageRecipe;
using runtest::RunPackage;

const wchar_t kKatakanaA[] = L"\u30A2";  // "\x83\x41" in 932

ryxpack::PackEntry Extra(const std::string& name, const std::string& content) {
  ryxpack::PackEntry e;
  e.name = name;
  e.data = runtest::BytesOf(content);
  return e;
}

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

class Names : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "run through ctest, which sets LC_CTYPE and LC_MESSAGES";
    wchar_t thread[8] = {};
    MultiByteToWideChar(CP_THREAD_ACP, 0, "\x83\x41", -1, thread, 8);
    ASSERT_STRNE(thread, kKatakanaA) << "the user's code page is the system's";
    // Without the Linux locale Wine cannot name a host file ア.txt.
    const std::wstring probe = dir_.File(std::wstring(L"probe") + kKatakanaA);
    ASSERT_TRUE(e2e::WriteWholeFile(probe, "p"))
        << "the Linux locale ja_JP.UTF-8 is missing (scripts/bootstrap.sh generates it)";
    ASSERT_TRUE(DeleteFileW(probe.c_str()));
  }
  e2e::ScratchDir dir_{L"names"};
};

// A link planted below an existing "/instpath:" folder, where an entry's
// folder goes: the install fails before the utility runs and nothing is
// written where the link points.
TEST_F(Names, NothingIsWrittenThroughALinkBelowTheInstallFolder) {
  PackageRecipe spec;
  spec.tag = L"nameslink";
  spec.extra.push_back(Extra("docs/\x83\x41.txt", "through the link"));
  Package package = BuildPackage(dir_, spec);
  const std::wstring folder = dir_.File(L"inst");
  const std::wstring outside = dir_.File(L"outside");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  e2e::HostLink link(folder + L"\\docs", outside);
  ASSERT_TRUE(link.Made());

  auto outcome =
      RunPackage(dir_, package, L"/s /verbose_log /instpath:" + folder, {L"RYX_SETUP_EXIT=1"});
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(outcome.report, "") << "the setup utility ran";
  EXPECT_EQ(support::CountEntries(outside), 0u);
  // It was the extraction that stopped the run, not a check before it.
  const std::string log = runtest::ReadVerboseLog(package);
  EXPECT_NE(log.find("Extracting component contents... Failed!"), std::string::npos) << log;
}

// The caller's own file by an entry's name is set aside and put back, and
// what the run wrote by that name goes: the record and the extraction read
// the name alike. The installed file itself was there by its wide name while
// the utility ran.
TEST_F(Names, TheRunsRecordNamesTheFilesItWrites) {
  PackageRecipe spec;
  spec.tag = L"namesrecord";
  spec.extra.push_back(Extra("\x83\x41.txt", "the package's"));
  spec.extra.push_back(Extra("sub\x83\x41/b.txt", "the package's too"));
  Package package = BuildPackage(dir_, spec);
  const std::wstring folder = dir_.File(L"inst");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring own = folder + L"\\" + kKatakanaA + L".txt";
  ASSERT_TRUE(e2e::WriteWholeFile(own, "the caller's"));

  const std::wstring first = std::wstring(kKatakanaA) + L".txt";
  const std::wstring second = std::wstring(L"sub") + kKatakanaA + L"\\b.txt";
  auto outcome = RunPackage(dir_, package, L"/s /instpath:" + folder,
                            {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_CONFIG=" + first + L";" + second});
  EXPECT_EQ(outcome.exitCode, 1u);
  // What the utility found by the wide names.
  EXPECT_EQ(runtest::ReportValue(outcome.report, "config[" + Utf8(first) + "]"),
            runtest::Hex("the package's"));
  EXPECT_EQ(runtest::ReportValue(outcome.report, "config[" + Utf8(second) + "]"),
            runtest::Hex("the package's too"));
  std::string kept;
  EXPECT_TRUE(e2e::ReadWholeFile(own, kept));
  EXPECT_EQ(kept, "the caller's");
  EXPECT_EQ(support::CountEntries(folder), 1u) << "the run left something behind";
}

}  // namespace
