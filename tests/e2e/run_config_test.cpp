// The configuration file of an install run and the command-line extraction,
// on the real stub under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <string>

#include "definition/des_crypt.h"
#include "e2e/run_util.h"

namespace {

using runtest::Hex;
using runtest::Package;
using runtest::PackageSpec;
using runtest::ReportValue;

// 25 bytes, deliberately usable for telling the cases apart: it is no multiple of 8, so the
// decrypted form is longer than the plain one.
const std::string kPlain = "server=alpha\r\nport=4711\r\n";

// The two flags are independent: withUi only adds the configui element, and encrypt only sets the
// attribute. The stored bytes are not touched here, so the caller has to pass the same encrypt
// value to StoredConfig.
std::string ConfigData(bool withUi, bool encrypt) {
  std::string xml = "<ryx_pkg_data><configuration>";
  if (withUi) xml += "<configui><filename lang=\"en\">cfgui.exe</filename></configui>";
  xml += std::string("<config_file><filename encrypt=\"") + (encrypt ? "1" : "0") +
         "\">site.cfg</filename></config_file></configuration></ryx_pkg_data>";
  return xml;
}

// The stored entry: the text itself, or its DES hex form keyed by the
// definition's file name (the package file name).
std::string StoredConfig(const std::string& fileName, bool encrypt) {
  if (!encrypt) return kPlain;
  // The key comes from the file name, so the same text gives a different stored form under another
  // package name.
  return EncryptHex(MakeKey(fileName.c_str()), reinterpret_cast<const std::uint8_t*>(kPlain.data()),
                    kPlain.size());
}

// What the decryption gives back: the text, blank-padded to whole blocks.
std::string DecryptedConfig() {
  // 25 bytes grow by 7 blanks to 32, which is four blocks; a text already at a multiple of 8 would
  // stay as it is.
  std::string padded = kPlain;
  while (padded.size() % 8) padded += ' ';
  return padded;
}

// Builds a package whose data XML names site.cfg and whose extra entry supplies it. The file name
// is chosen first because the encrypted content is keyed by it; renaming the package after this
// point would make the entry undecryptable for the stub.
Package ConfigPackage(const e2e::ScratchDir& dir, bool withUi, bool encrypt, uint32_t attributes = 0x20) {
  PackageSpec spec;
  spec.fileName = runtest::UniquePackageName(L"cfg");
  spec.dataXml = ConfigData(withUi, encrypt);
  ryxpack::PackEntry cfg;
  cfg.name = "site.cfg";
  cfg.data = runtest::BytesOf(StoredConfig(runtest::Narrow(spec.fileName), encrypt));
  cfg.attributes = attributes;
  spec.extra.push_back(cfg);
  return runtest::BuildPackage(dir, spec);
}

// One row of the table: how the package is built, and which form of the content the utility has to
// find.
struct ConfigCase {
  const char* name;
  bool withUi;
  bool encrypt;
  const char* seen;  // "plain", "decrypted" or "stored"
};

class RunConfig : public ::testing::TestWithParam<ConfigCase> {};

// Runs each row through the stub and compares the bytes that the utility reports for site.cfg. The
// utility is told to exit with 1, so the exit code also shows that it ran.
TEST_P(RunConfig, UtilitySeesTheConfigurationBytes) {
  const ConfigCase& c = GetParam();
  e2e::ScratchDir dir(L"cfg");
  Package package = ConfigPackage(dir, c.withUi, c.encrypt);
  auto outcome = runtest::RunPackage(dir, package, L"/s", {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_CONFIG=site.cfg"});
  EXPECT_EQ(outcome.exitCode, 1u);
  // As a std::string, so that the comparisons below compare text and not pointers.
  const std::string seen = c.seen;
  // Any word other than "plain" and "decrypted" selects the stored form, so a misspelt row would
  // be tested against that.
  const std::string expected = seen == "plain"       ? kPlain
                               : seen == "decrypted" ? DecryptedConfig()
                                                     : StoredConfig(package.fileNameA, c.encrypt);
  EXPECT_EQ(ReportValue(outcome.report, "config[site.cfg]"), Hex(expected));
}

// The last two rows store the same kind of encrypted entry and differ only in the configui
// element: without it the stub leaves the hex text undecrypted.
const ConfigCase kConfigCases[] = {
    {"plain", true, false, "plain"},
    {"encrypted_is_decrypted", true, true, "decrypted"},
    {"no_config_ui_keeps_stored_form", false, true, "stored"},
};
// The row names become part of the test names, so they may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Run, RunConfig, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "/config_file" with an existing file: copied beside the utility, the
// package's own content not written, and the copy's log line with 1.
TEST(RunOwnConfig, ExistingFileIsCopiedInsteadOfThePackagesContent) {
  e2e::ScratchDir dir(L"owncfg");
  Package package = ConfigPackage(dir, true, true);
  const std::wstring own = dir.File(L"mine.cfg");
  ASSERT_TRUE(e2e::WriteWholeFile(own, "caller=1\r\n"));
  // The log lies outside the scratch folder, so an older one is removed to let the match below
  // come from this run alone.
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto outcome = runtest::RunPackage(dir, package, L"/s /verbose_log /config_file " + own,
                                     {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_CONFIG=mine.cfg;site.cfg"});
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_EQ(ReportValue(outcome.report, "config[mine.cfg]"), Hex("caller=1\r\n"));
  // site.cfg is still extracted with the other entries, but stays in its encrypted form because
  // the step that would decrypt and rewrite it is skipped.
  EXPECT_EQ(ReportValue(outcome.report, "config[site.cfg]"), Hex(StoredConfig(package.fileNameA, true)));
  // The working folder is chosen by the stub, so the expected newPath is put together from what
  // the utility reports.
  const std::string cwd = ReportValue(outcome.report, "cwd");
  // {T} stands for the prefix of a log line, whose time and number change from run to run. Ending
  // on "Building" also pins down which line follows the copy.
  const std::string line = "{T}Copy CFG file... \r\nCopy CFG file returncode[1] copyFileName[" +
                           runtest::Narrow(own) + "] newPath[" + cwd + "\\mine.cfg]\n{T}Building";
  std::string verbose = runtest::ReadVerboseLog(package);
  // Escapes the characters special to a regex, such as the brackets and the backslashes of the
  // paths: "returncode[1]" becomes "returncode\[1\]". This has to come before the prefix is put
  // in, or the prefix pattern would be escaped too and match only itself.
  std::string pattern = std::regex_replace(line, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
  // The first step has turned {T} into \{T\}, which is what this looks for. The replacement
  // matches a prefix such as "[09:26:52]::stub[1234] ".
  pattern = std::regex_replace(pattern, std::regex(R"(\\\{T\\\})"),
                               R"(\[[0-9:]+\]::stub\[[0-9]+\] )");
  EXPECT_TRUE(std::regex_search(verbose, std::regex(pattern))) << verbose;
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

// "/config_file" naming a missing file: the package's content is written.
TEST(RunOwnConfig, MissingFileLeavesThePackagesContent) {
  e2e::ScratchDir dir(L"nocfg");
  Package package = ConfigPackage(dir, true, true);
  // Both names are asked for, to show that the package's file is decrypted as usual and that no
  // empty absent.cfg is created for the missing one.
  auto outcome = runtest::RunPackage(dir, package, L"/s /config_file " + dir.File(L"absent.cfg"),
                                     {L"RYX_SETUP_EXIT=1", L"RYX_SETUP_CONFIG=site.cfg;absent.cfg"});
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_EQ(ReportValue(outcome.report, "config[site.cfg]"), Hex(DecryptedConfig()));
  EXPECT_EQ(ReportValue(outcome.report, "config[absent.cfg]"), "<missing>");
}

// The prepared content cannot be written while another process holds the
// extracted copy open: the run stops before the utility and the working
// folder goes. The copy is caught between its extraction and the write; a
// large entry extracted after it keeps that gap wide.
TEST(RunConfigWriteFailure, StopsTheRunAndRemovesTheWorkingFolder) {
  e2e::ScratchDir dir(L"heldcfg");
  PackageSpec spec;
  spec.fileName = runtest::UniquePackageName(L"heldcfg");
  spec.dataXml = ConfigData(true, false);
  ryxpack::PackEntry cfg;
  cfg.name = "site.cfg";
  cfg.data = runtest::BytesOf(kPlain);
  ryxpack::PackEntry big;
  big.name = "zz_big.bin";
  // 96 MiB. It comes after site.cfg in spec.extra, which is what makes the extraction go on for a
  // while once the copy exists.
  big.data = ryxpack::Bytes(96u << 20);
  spec.extra = {cfg, big};
  Package package = runtest::BuildPackage(dir, spec);
  const std::wstring work = dir.File(L"work");
  const std::wstring held = work + L"\\site.cfg";
  // Ends the catcher's loop when the run is over and the file never appeared.
  std::atomic<bool> done{false};
  HANDLE holder = INVALID_HANDLE_VALUE;
  std::thread catcher([&] {
    while (!done && holder == INVALID_HANDLE_VALUE) {
      // OPEN_EXISTING makes the call fail until the stub has created the file, so the loop simply
      // tries again. Sharing read, write and delete keeps this open from being refused because the
      // stub still has the file open for writing.
      holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }
  });
  auto outcome =
      runtest::RunPackage(dir, package, L"/s /verbose_log /instpath:" + work, {L"RYX_SETUP_EXIT=1"});
  // Set before the join, which would otherwise wait forever if the copy was never caught. The join
  // comes before the first ASSERT because a thread that is still joinable when destroyed ends the
  // whole program, and it also makes holder valid to read here.
  done = true;
  catcher.join();
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << "the configuration copy was never caught";
  CloseHandle(holder);
  // The utility would have exited with 1, so 0 together with an empty report shows that it was not
  // started.
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.report.empty());
  // Everything went but the copy still held at removal time, which is left
  // to Windows for the next restart (and with it its folder).
  for (const wchar_t* gone : {L"setup.exe", L"component.xml", L"zz_big.bin"}) {
    EXPECT_FALSE(runtest::Exists(work + L"\\" + gone)) << runtest::Narrow(gone);
  }
  // Works only after CloseHandle above, as the open handle would keep site.cfg and its folder in
  // place.
  e2e::DeleteTree(work);
  const std::string verbose = runtest::ReadVerboseLog(package);
  // The two lines together place the failure: extraction had finished, and the later write of the
  // configuration file is what failed.
  EXPECT_NE(verbose.find("Extracting component contents... Done.\r\n"), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("Extracting configuration file... Failed!\r\n"), std::string::npos) << verbose;
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
}

// -- Command-line extraction ---------------------------------------------------

std::vector<ryxpack::PackEntry> TreeEntries() {
  // Covers a file at the top, one two folders deep and one with method 0. It returns the same
  // values on each call, so the test can call it again for the expected content.
  std::vector<ryxpack::PackEntry> entries(3);
  entries[0].name = "top.txt";
  entries[0].data = runtest::BytesOf("top level\r\n");
  entries[0].dosDate = (2021 - 1980) << 9 | 3 << 5 | 14;  // 2021-03-14
  // DOS times count seconds in steps of two, so 26 means 52.
  entries[0].dosTime = 9 << 11 | 26 << 5 | 26;            // 09:26:52
  entries[1].name = "deep/er/inner.bin";
  entries[1].data = ryxpack::Bytes(70000);
  // The cast keeps the low byte: index 37 gives 259, stored as 3. The pattern repeats every 256
  // bytes, so a shifted or cut block shows up in the comparison.
  for (size_t i = 0; i < entries[1].data.size(); ++i) entries[1].data[i] = static_cast<unsigned char>(i * 7);
  // 2019-12-31 with 23:59:58 below, the last time of a day that the format can hold.
  entries[1].dosDate = (2019 - 1980) << 9 | 12 << 5 | 31;
  entries[1].dosTime = 23 << 11 | 59 << 5 | 29;
  entries[2].name = "stored.dat";
  entries[2].method = 0;
  entries[2].data = runtest::BytesOf("as is");
  entries[2].dosDate = (2000 - 1980) << 9 | 1 << 5 | 1;
  return entries;
}

Package ExtractPackage(const e2e::ScratchDir& dir) {
  PackageSpec spec;
  spec.tag = L"extract";
  spec.extra = TreeEntries();
  return runtest::BuildPackage(dir, spec);
}

TEST(RunExtract, ExistingFolderGetsTheTreeWithTheEntriesTimes) {
  e2e::ScratchDir dir(L"ext");
  Package package = ExtractPackage(dir);
  const std::wstring target = dir.File(L"out");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  // An old log would make the check for its absence fail.
  DeleteFileW(runtest::VerboseLogPath(package).c_str());
  auto outcome = runtest::RunPackage(dir, package, L"/s /verbose_log /extract:" + target, {});
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_TRUE(outcome.report.empty());
  for (const ryxpack::PackEntry& e : TreeEntries()) {
    std::wstring path = target + L"\\" + runtest::Wide(e.name);
    // Entry names use forward slashes, so "deep/er/inner.bin" is looked up as deep\er\inner.bin.
    for (auto& ch : path) if (ch == L'/') ch = L'\\';
    std::string bytes;
    ASSERT_TRUE(e2e::ReadWholeFile(path, bytes)) << e.name;
    EXPECT_EQ(bytes, std::string(e.data.begin(), e.data.end())) << e.name;
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info));
    FILETIME local;
    WORD date = 0, time = 0;
    // The file system keeps UTC while DOS stamps are local time, so the conversion comes before
    // the split into date and time.
    FileTimeToLocalFileTime(&info.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, &date, &time);
    EXPECT_EQ(date, e.dosDate) << e.name;
    EXPECT_EQ(time, e.dosTime) << e.name;
  }
  EXPECT_TRUE(runtest::Exists(target + L"\\setup.exe"));
  EXPECT_TRUE(runtest::Exists(target + L"\\component.xml"));
  // An extract run writes no log at all.
  EXPECT_FALSE(runtest::Exists(runtest::VerboseLogPath(package)));
  EXPECT_FALSE(runtest::MainLogMentions(package));

  // The extraction's own 1, never inverted.
  const std::wstring second = dir.File(L"out2");
  ASSERT_TRUE(CreateDirectoryW(second.c_str(), nullptr));
  // A fresh folder, so top.txt below can only come from this second run.
  EXPECT_EQ(runtest::RunPackage(dir, package, L"/dosretcode /extract:" + second, {}).exitCode, 1u);
  EXPECT_TRUE(runtest::Exists(second + L"\\top.txt"));
}

// Folders the extraction cannot use: nothing is written and the exit code is 0.
TEST(RunExtract, UnusableFolderExitsWithZeroAndWritesNothing) {
  e2e::ScratchDir dir(L"extbad");
  Package package = ExtractPackage(dir);
  // Gives the relative case a folder of that name in the scratch folder, where a stray top.txt
  // would be noticed.
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"rel").c_str(), nullptr));
  const struct {
    const char* name;
    std::wstring args;
  } cases[] = {
      {"missing", L"/extract:" + dir.File(L"absent")},
      {"empty", L"/extract:"},
      {"relative", L"/extract:rel"},
      {"missing_never_inverted", L"/dosretcode /extract:" + dir.File(L"absent")},
  };
  // top.txt serves as the probe for written output: it is looked for in the scratch folder itself
  // and in rel, and the absent folder must not have been created.
  for (const auto& c : cases) {
    auto outcome = runtest::RunPackage(dir, package, c.args, {});
    EXPECT_EQ(outcome.exitCode, 0u) << c.name;
    EXPECT_FALSE(runtest::Exists(dir.File(L"absent"))) << c.name;
    EXPECT_FALSE(runtest::Exists(dir.File(L"top.txt"))) << c.name;
    EXPECT_FALSE(runtest::Exists(dir.File(L"rel\\top.txt"))) << c.name;
  }
  EXPECT_FALSE(runtest::MainLogMentions(package));
}

TEST(RunExtract, OwnConfigFileIsCopiedToo) {
  e2e::ScratchDir dir(L"extcfg");
  Package package = ExtractPackage(dir);
  const std::wstring target = dir.File(L"out");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteWholeFile(dir.File(L"site.ini"), "mine"));
  // The copy keeps the caller's file name, and the option is honoured although no utility is run
  // for an extraction.
  auto outcome = runtest::RunPackage(dir, package,
                                     L"/extract:" + target + L" /config_file " + dir.File(L"site.ini"), {});
  EXPECT_EQ(outcome.exitCode, 1u);
  std::string copied;
  EXPECT_TRUE(e2e::ReadWholeFile(target + L"\\site.ini", copied));
  EXPECT_EQ(copied, "mine");
}

}  // namespace
