// ExtractAll with worker threads against ExtractAll on the calling thread
// alone: the same files, folders, times and attributes, the same result, the
// callback in entry order, and after a failure or a stop exactly what the
// one-by-one extraction leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "ryxzip/extract_pool.h"
#include "ryxzip/inflater.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;

// What a tree holds: per relative path, the kind, attributes, times and content.
struct Item {
  DWORD attributes;
  uint64_t creation;
  uint64_t write;
  std::string content;
  bool operator==(const Item& o) const {
    return attributes == o.attributes && creation == o.creation && write == o.write &&
           content == o.content;
  }
};
using Tree = std::map<std::wstring, Item>;

uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

void Collect(const std::wstring& root, const std::wstring& relative, Tree& tree) {
  WIN32_FIND_DATAW found;
  HANDLE find =
      FindFirstFileW((root + (relative.empty() ? L"" : L"\\" + relative) + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    Item item{found.dwFileAttributes, 0, 0, {}};
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[path] = item;
      Collect(root, path, tree);
      continue;
    }
    item.creation = Ticks(found.ftCreationTime);
    item.write = Ticks(found.ftLastWriteTime);
    item.content = ReadText(root + L"\\" + path);
    tree[path] = item;
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

Tree Snapshot(const std::wstring& root) {
  Tree tree;
  Collect(root, L"", tree);
  return tree;
}

ryxpack::PackEntry WithCrc(ryxpack::PackEntry e, uint32_t crc) {
  e.crc = crc;
  return e;
}

ryxpack::PackEntry Announced(ryxpack::PackEntry e, uint32_t size) {
  e.uncompressedSize = size;
  return e;
}

ryxpack::PackEntry WithAttributes(ryxpack::PackEntry e, uint32_t attributes) {
  e.attributes = attributes;
  return e;
}

// Many small files in their own folders after the given entries, so that the
// workers run far ahead of a slow entry among the first ones.
std::vector<ryxpack::PackEntry> Followers(size_t count, const std::string& folder) {
  std::vector<ryxpack::PackEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    std::string name = folder + std::to_string(i % 7) + "/n" + std::to_string(i) + ".txt";
    entries.push_back(
        Entry(name, Text(100 + i * 37 % 3000, static_cast<unsigned>(i)), i % 3 ? 8 : 0));
  }
  return entries;
}

// A big stored entry: slow to write, while the small ones after it are done.
ryxpack::PackEntry Slow(const std::string& name) { return Entry(name, Noise(6 << 20, 5), 0); }

struct Case {
  const char* what;
  std::function<std::vector<ryxpack::PackEntry>()> entries;
  uint32_t stopAt;                                   // callback index that stops; 0: none
  std::function<void(const std::wstring&)> prepare;  // what the destination holds before
  int expected;
  // Spoils the built package's bytes (the layout of its entries given).
  std::function<void(ryxpack::Bytes&, const ryxpack::PackLayout&)> damage = nullptr;
};

void Nothing(const std::wstring&) {}

// The destination's earlier content: an empty folder, a file an entry
// replaces, a read-write file no entry names.
void EarlierContent(const std::wstring& out) {
  CreateDirectoryW(out.c_str(), nullptr);
  CreateDirectoryW((out + L"\\kept").c_str(), nullptr);
  CreateDirectoryW((out + L"\\late0").c_str(), nullptr);
  for (const wchar_t* leaf : {L"\\old.txt", L"\\mine.txt"}) {
    ASSERT_TRUE(ryxpack::WriteWholeFile((out + leaf).c_str(), ryxpack::Bytes{'o', 'l', 'd'}));
    // The same stamp in both destinations.
    HANDLE file = CreateFileW((out + leaf).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME stamp = {0x12345678, 0x01D00000};
    SetFileTime(file, &stamp, &stamp, &stamp);
    CloseHandle(file);
  }
}

std::vector<ryxpack::PackEntry> Join(std::vector<ryxpack::PackEntry> a,
                                     const std::vector<ryxpack::PackEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Case> Cases() {
  return {
      {"every entry, folders and attributes",
       [] {
         auto entries = Join({Entry("docs/", "", 0), Entry("docs/readme.txt", Text(5000, 1)),
                              WithAttributes(Entry("flags.txt", "f"),
                                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                              Entry("empty.txt", ""), Entry("empty/", "", 0), Slow("big.bin")},
                             Followers(150, "f"));
         return entries;
       },
       0, Nothing, ryxzip::ZIP_OK},
      {"first failure in archive order wins",
       [] {
         // Entry 2 fails late (after all its data); entry 40 fails at once.
         return Join(
             Join({Entry("a.txt", "a"), Entry("b.txt", "b"), WithCrc(Slow("bad.bin"), 0x12345678)},
                  Followers(37, "late")),
             Join({Entry("method.bin", Text(300, 2), 12)}, Followers(60, "after")));
       },
       0, Nothing, ryxzip::ZIP_ERR_CRC},
      {"failure keeps the destination's earlier content",
       [] {
         return Join(
             {Entry("kept/k.txt", "k"), WithCrc(Slow("bad.bin"), 1), Entry("old.txt", "new")},
             Followers(80, "late"));
       },
       0, EarlierContent, ryxzip::ZIP_ERR_CRC},
      {"stop at an entry leaves exactly the entries before it",
       [] {
         return Join({Entry("a.txt", "a"), Slow("big.bin")}, Followers(100, "s"));
       },
       40, Nothing, ryxzip::ZIP_OK},
      {"stop right after a slow entry",
       [] {
         return Join({Slow("big.bin"), Entry("next.txt", "n")}, Followers(20, "s"));
       },
       2, Nothing, ryxzip::ZIP_OK},
      {"the same name twice: the later entry wins",
       [] {
         return Join(
             {Entry("same.txt", Text(200000, 3)), Entry("x.txt", "x"), Entry("SAME.txt", "second"),
              Entry("dir/same.txt", "1"), Entry("dir\\Same.txt", "2")},
             Followers(30, "d"));
       },
       0, Nothing, ryxzip::ZIP_OK},
      {"a file where a later entry wants a folder",
       [] {
         return Join(
             {Entry("clash", Text(100000, 4)), Entry("clash/inner.txt", "i"), Entry("ok.txt", "o")},
             Followers(20, "c"));
       },
       0, Nothing, ryxzip::ZIP_ERR_CREATE},
      {"replacing earlier files",
       [] {
         return Join({Entry("old.txt", "new"), Entry("mine.txt", Text(3000, 9))},
                     Followers(40, "r"));
       },
       0, EarlierContent, ryxzip::ZIP_OK},
      // Entries a worker inflates whole, and the ones just too large for it.
      {"entries at the whole-entry limit and past it",
       [] {
         return Join({Entry("limit.txt", Text(ryxzip::kWholeEntryLimit, 10)),
                      Entry("past.txt", Text(ryxzip::kWholeEntryLimit + 1, 11)),
                      Entry("noise.bin", Noise(300000, 12))},
                     Followers(30, "w"));
       },
       0, Nothing, ryxzip::ZIP_OK},
      {"a small deflated entry with a wrong CRC",
       [] {
         return Join({Entry("a.txt", "a"), WithCrc(Entry("bad.txt", Text(40000, 13)), 9)},
                     Followers(30, "late"));
       },
       0, Nothing, ryxzip::ZIP_ERR_CRC},
      {"a small deflated stream longer than announced",
       [] {
         return Join({Announced(Entry("long.txt", Text(40000, 14)), 30000)}, Followers(30, "late"));
       },
       0, Nothing, ryxzip::ZIP_ERR_CRC},
      {"a small deflated stream shorter than announced",
       [] {
         return Join({Announced(Entry("short.txt", Text(40000, 15)), 50000)},
                     Followers(30, "late"));
       },
       0, Nothing, ryxzip::ZIP_ERR_NO_DATA},
      {"damaged bytes in a small deflated entry",
       [] { return Join({Entry("damaged.txt", Text(40000, 16))}, Followers(30, "late")); }, 0,
       Nothing, ryxzip::ZIP_ERR_FAIL,
       [](ryxpack::Bytes& b, const ryxpack::PackLayout& layout) {
         const ryxpack::EntryLayout& at = layout.entries[0];
         for (uint32_t i = 8; i < 40; ++i) b[at.dataOffset + i] ^= 0xA5;
       }},
  };
}

struct Calls {
  std::vector<uint32_t> indexes;
  std::vector<std::wstring> paths;
  uint32_t count = 0;
  uint32_t stopAt = 0;
};

bool Record(void* user, const ryxzip::ZIP_ExtractProgress* p) {
  auto* calls = static_cast<Calls*>(user);
  calls->indexes.push_back(p->index);
  calls->paths.push_back(p->path);
  calls->count = p->count;
  return p->index != calls->stopAt;
}

struct Outcome {
  int result;
  Tree tree;
  Calls calls;
};

Outcome ExtractWith(uint32_t workers, const std::wstring& package, const std::wstring& out,
                    const Case& c) {
  c.prepare(out);
  ryxzip::ZIP_File archive;
  EXPECT_EQ(archive.Open(package.c_str(), true), ryxzip::ZIP_OK);
  Outcome outcome;
  outcome.calls.stopAt = c.stopAt;
  ryxzip::SetExtractionWorkers(workers);
  outcome.result = archive.ExtractAll(out.c_str(), Record, &outcome.calls);
  ryxzip::SetExtractionWorkers(0);
  outcome.tree = Snapshot(out);
  return outcome;
}

class Parallel : public ::testing::TestWithParam<Case> {};

TEST_P(Parallel, LeavesWhatTheOneByOneExtractionLeaves) {
  const Case& c = GetParam();
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.checkNames = false;
  options.sortByName = false;
  const std::vector<ryxpack::PackEntry> entries = c.entries();
  ryxpack::PackLayout layout;
  ryxpack::Bytes bytes = MakePackage(dir / L"p.exe", entries, options, &layout);
  if (c.damage) {
    c.damage(bytes, layout);
    ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
  }

  Outcome alone = ExtractWith(1, dir / L"p.exe", dir / L"one", c);
  Outcome workers = ExtractWith(8, dir / L"p.exe", dir / L"eight", c);

  EXPECT_EQ(alone.result, c.expected);
  EXPECT_EQ(workers.result, c.expected);
  EXPECT_FALSE(alone.tree.empty());
  // Paths differ only in the destination's name.
  ASSERT_EQ(workers.tree.size(), alone.tree.size());
  for (auto a = alone.tree.begin(), w = workers.tree.begin(); a != alone.tree.end(); ++a, ++w) {
    EXPECT_EQ(w->first, a->first);
    EXPECT_TRUE(w->second == a->second) << "differs: " << testing::PrintToString(a->first);
  }

  // In entry order, from 1; the calls end where they ended alone, after a
  // failure too (a progress bar never stands past the failed entry), and
  // each with the path it had alone.
  for (const Outcome* o : {&alone, &workers}) {
    for (size_t i = 0; i < o->calls.indexes.size(); ++i) EXPECT_EQ(o->calls.indexes[i], i + 1);
    EXPECT_EQ(o->calls.count, entries.size());
  }
  EXPECT_EQ(workers.calls.indexes, alone.calls.indexes);
  ASSERT_EQ(workers.calls.paths.size(), alone.calls.paths.size());
  for (size_t i = 0; i < alone.calls.paths.size(); ++i) {
    EXPECT_EQ(workers.calls.paths[i].substr((dir / L"eight").size()),
              alone.calls.paths[i].substr((dir / L"one").size()));
  }
  if (c.stopAt) {
    EXPECT_EQ(alone.calls.indexes.size(), c.stopAt);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Parallel, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param.what); });

// What the one-by-one extraction leaves, spelled out for the two cases the
// comparison above takes on trust.
TEST(Parallel, AfterAFailureNothingOfTheLaterEntriesStays) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.sortByName = false;
  MakePackage(dir / L"p.exe",
              Join({Entry("a.txt", "a"), WithCrc(Slow("bad.bin"), 7)}, Followers(50, "late")),
              options);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ryxzip::SetExtractionWorkers(8);
  EXPECT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_ERR_CRC);
  ryxzip::SetExtractionWorkers(0);
  EXPECT_EQ(ListTree(dir / L"out"), (std::vector<std::wstring>{L"a.txt", L"bad.bin"}));
  EXPECT_EQ(FileSize(dir / L"out\\bad.bin"), 6 << 20);
}

TEST(Parallel, StopAtEntryKLeavesExactlyTheEntriesBeforeIt) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.sortByName = false;
  MakePackage(dir / L"p.exe", Join({Slow("big.bin")}, Followers(30, "s")), options);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  Calls calls;
  calls.stopAt = 4;
  ryxzip::SetExtractionWorkers(8);
  EXPECT_EQ(archive.ExtractAll((dir / L"out").c_str(), Record, &calls), ryxzip::ZIP_OK);
  ryxzip::SetExtractionWorkers(0);
  EXPECT_EQ(ListTree(dir / L"out"),
            (std::vector<std::wstring>{L"big.bin", L"s0", L"s0\\n0.txt", L"s1", L"s1\\n1.txt"}));
  EXPECT_EQ(calls.indexes, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(Parallel, WorkerCountComesFromTheProcessorsAtMostSeven) {
  ryxzip::SetExtractionWorkers(0);
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  EXPECT_EQ(ryxzip::ExtractionWorkers(), std::min<uint32_t>(system.dwNumberOfProcessors, 7));
  ryxzip::SetExtractionWorkers(3);
  EXPECT_EQ(ryxzip::ExtractionWorkers(), 3u);
  ryxzip::SetExtractionWorkers(0);
}

// ---- Names the file system folds together ----

// Two names of one file that no comparison of names can see as one (a long
// name and its short 8.3 name, say): whatever order the workers create them
// in, the folder ends as one by one leaves it. Nothing but the names decides
// here, so every pair goes through a few rounds: a race between the two
// would show in one of them.
constexpr int kRounds = 8;

Outcome ExtractPackage(uint32_t workers, const std::wstring& package, const std::wstring& out,
                       ryxzip::ZIP_CreateFileFn createFile = nullptr, uint32_t stopAt = 0) {
  ryxzip::ZIP_File archive(createFile);
  EXPECT_EQ(archive.Open(package.c_str(), true), ryxzip::ZIP_OK);
  Outcome outcome;
  outcome.calls.stopAt = stopAt;
  ryxzip::SetExtractionWorkers(workers);
  outcome.result = archive.ExtractAll(out.c_str(), Record, &outcome.calls);
  ryxzip::SetExtractionWorkers(0);
  outcome.tree = Snapshot(out);
  return outcome;
}

void ExpectSameOutcome(const Outcome& alone, const Outcome& workers, const std::string& what) {
  EXPECT_EQ(workers.result, alone.result) << what;
  // After a failure the workers may have announced a few entries more.
  if (alone.result == ryxzip::ZIP_OK) {
    EXPECT_EQ(workers.calls.indexes, alone.calls.indexes) << what;
  } else {
    ASSERT_GE(workers.calls.indexes.size(), alone.calls.indexes.size()) << what;
    EXPECT_TRUE(std::equal(alone.calls.indexes.begin(), alone.calls.indexes.end(),
                           workers.calls.indexes.begin()))
        << what;
  }
  ASSERT_EQ(workers.tree.size(), alone.tree.size()) << what;
  for (auto a = alone.tree.begin(), w = workers.tree.begin(); a != alone.tree.end(); ++a, ++w) {
    EXPECT_EQ(w->first, a->first) << what;
    EXPECT_TRUE(w->second == a->second) << what << ": " << testing::PrintToString(a->first);
  }
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The short name the file system gives a long name in a folder.
std::string ShortNameOf(const std::wstring& folder, const std::wstring& leaf, bool isFolder) {
  std::wstring path = folder + L"\\" + leaf;
  if (isFolder) {
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  } else {
    EXPECT_TRUE(ryxpack::WriteWholeFile(path.c_str(), ryxpack::Bytes{'s'}));
  }
  wchar_t shortPath[MAX_PATH] = {};
  DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  EXPECT_GT(n, 0u);
  std::wstring whole(shortPath, n);
  return Narrow(whole.substr(whole.rfind(L'\\') + 1));
}

TEST(FoldedNames, LeaveWhatTheOneByOneExtractionLeaves) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryW((dir / L"probe").c_str(), nullptr));
  const std::string shortFile = ShortNameOf(dir / L"probe", L"longfilename.txt", false);
  const std::string shortFolder = ShortNameOf(dir / L"probe", L"longdirectory", true);
  ASSERT_NE(shortFile, "longfilename.txt") << "this file system gives no short names";
  ASSERT_NE(shortFolder.find('~'), std::string::npos) << shortFolder;

  const struct {
    std::string first, second;
  } pairs[] = {
      {"d/x", "d//x"},
      {"d/x", "d/./x"},
      {"x", "./x"},
      {"d/", "d/./"},
      {"x", "x."},
      {"d/x", "D. /x"},
      {"longfilename.txt", shortFile},
      {shortFile, "longfilename.txt"},
      {"longdirectory/a.txt", shortFolder + "/b.txt"},
      {shortFolder + "/b.txt", "longdirectory/a.txt"},
      {"longdirectory/", shortFolder + "/b.txt"},
  };
  ryxpack::PackOptions options;
  options.checkNames = false;  // the builder refuses a few of them
  options.sortByName = false;
  int round = 0;
  for (const auto& pair : pairs) {
    std::vector<ryxpack::PackEntry> entries = {
        Entry(pair.first, pair.first.back() == '/' ? "" : "first", 0),
        Entry(pair.second, pair.second.back() == '/' ? "" : "second", 0)};
    for (int i = 0; i < 6; ++i) entries.push_back(Entry("z" + std::to_string(i), "z"));
    const std::wstring package = dir / (L"p" + std::to_wstring(round) + L".exe");
    MakePackage(package, entries, options);
    const std::string what = pair.first + " then " + pair.second;
    const Outcome alone = ExtractPackage(1, package, dir / (L"one" + std::to_wstring(round)));
    EXPECT_FALSE(alone.tree.empty()) << what;
    for (int r = 0; r < kRounds; ++r) {
      const std::wstring out = dir / (L"w" + std::to_wstring(round) + L"_" + std::to_wstring(r));
      ExpectSameOutcome(alone, ExtractPackage(8, package, out), what);
    }
    ++round;
  }
}

// A file system that folds "alias.txt" into "target.txt" in a way no
// comparison of names foresees: the creation seam opens the one for the
// other. The first creation of the earlier entry's file waits until the
// later entry's file is there, so the later one always comes first.
struct FoldGate {
  HANDLE made = nullptr;        // the later entry's file is there
  std::wstring earlier, later;  // leaves
  bool active = false;
};
FoldGate g_fold;

std::wstring LeafOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

HANDLE WINAPI FoldingCreate(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile) {
  const std::wstring leaf = LeafOf(path);
  std::wstring real = path;
  if (leaf == L"alias.txt") real = real.substr(0, real.size() - leaf.size()) + L"target.txt";
  if (g_fold.active && leaf == g_fold.earlier) {
    EXPECT_EQ(WaitForSingleObject(g_fold.made, 30000), WAIT_OBJECT_0);
  }
  HANDLE file =
      CreateFileW(real.c_str(), access, share, security, disposition, flags, templateFile);
  if (g_fold.active && leaf == g_fold.later) SetEvent(g_fold.made);
  return file;
}

// Also when the callback stops the extraction after the two: the entries
// redone in order end where the callback ended them, and it hears of each
// entry once.
TEST(FoldedNames, ALaterEntrysFileInTheWayOfAnEarlierOneIsRedoneInOrder) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  options.sortByName = false;
  int round = 0;
  for (uint32_t stopAt : {0u, 3u}) {
    for (auto [earlier, later] :
         {std::pair{L"target.txt", L"alias.txt"}, std::pair{L"alias.txt", L"target.txt"}}) {
      const std::wstring package = dir / (L"p" + std::to_wstring(round) + L".exe");
      MakePackage(package,
                  {Entry(Narrow(earlier), "first", 0), Entry(Narrow(later), "second", 0),
                   Entry("z.txt", "z"), Entry("y.txt", "y")},
                  options);
      const std::string what =
          Narrow(earlier) + " then " + Narrow(later) + ", stop at " + std::to_string(stopAt);
      const std::wstring one = dir / (L"one" + std::to_wstring(round));
      const Outcome alone = ExtractPackage(1, package, one, FoldingCreate, stopAt);
      ASSERT_EQ(alone.result, ryxzip::ZIP_OK);
      EXPECT_EQ(ReadText(one + L"\\target.txt"), "second");
      EXPECT_EQ(Exists(one + L"\\z.txt"), stopAt == 0);
      for (int r = 0; r < kRounds; ++r) {
        g_fold.made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_fold.earlier = earlier;
        g_fold.later = later;
        g_fold.active = true;
        const std::wstring out = dir / (L"w" + std::to_wstring(round) + L"_" + std::to_wstring(r));
        const Outcome workers = ExtractPackage(8, package, out, FoldingCreate, stopAt);
        g_fold.active = false;
        CloseHandle(g_fold.made);
        ExpectSameOutcome(alone, workers, what);
      }
      ++round;
    }
  }
}

}  // namespace
