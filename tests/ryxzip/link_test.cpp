// Links below the destination folder: whoever can write to the folder an
// extraction goes to (a caller's existing folder, say) could place a link
// there, and the elevated run would write behind it. Such an entry is
// refused and nothing appears behind the link. (Links are made on the host
// with ln -s: Wine shows them as reparse points.)
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;

struct LinkCase {
  const char* what;
  std::vector<ryxpack::PackEntry> entries;
  const wchar_t* link;  // made inside the destination, pointing at the outside folder
  int expected;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

std::vector<LinkCase> LinkCases() {
  return {
      {"file in a linked folder", {Entry("docs/a.txt", "a")}, L"docs", ryxzip::ZIP_ERR_CREATE},
      {"new folder behind a linked folder",
       {Entry("docs/new/b.txt", "b")},
       L"docs",
       ryxzip::ZIP_ERR_CREATE},
      {"linked folder deeper down",
       {Entry("x/", "", 0), Entry("x/docs/c.txt", "c")},
       L"x\\docs",
       ryxzip::ZIP_ERR_CREATE},
      {"folder entry behind a link", {Entry("docs/sub/", "", 0)}, L"docs", ryxzip::ZIP_ERR_FAIL},
      {"folder entry that is the link", {Entry("docs/", "", 0)}, L"docs", ryxzip::ZIP_ERR_FAIL},
      {"other case of the linked name",
       {Entry("DOCS/a.txt", "a")},
       L"docs",
       ryxzip::ZIP_ERR_CREATE},
      // (Wine shows a link to a file as the file itself, so only links to
      // folders can be tried here.)
      {"file named like a linked folder", {Entry("docs", "new")}, L"docs", ryxzip::ZIP_ERR_CREATE},
  };
}

class LinkBelow : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkBelow, IsNeverWrittenThrough) {
  const LinkCase& c = GetParam();
  ScratchDir dir;
  MakePackage(dir / L"p.exe", c.entries);
  std::wstring out = dir / L"out";
  std::wstring outside = dir / L"outside";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((out + L"\\x").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  e2e::HostLink link(out + L"\\" + c.link, outside);
  ASSERT_TRUE(link.Made());

  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), c.expected);
  // The last entry on its own, named by ExtractAll's form of path and by its
  // own name relative to the destination.
  const ryxzip::ZIP_FileEntry* last = archive.GetEntry(archive.GetEntryCount() - 1);
  if (!last->IsDirectory()) {
    std::wstring path = out + L"\\" + Widen(last->name);
    EXPECT_EQ(last->ExtractToFile(path.c_str(), false), ryxzip::ZIP_ERR_CREATE);
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(SetCurrentDirectoryW(out.c_str()));
    EXPECT_EQ(last->ExtractToFile(nullptr, false), ryxzip::ZIP_ERR_CREATE);
    SetCurrentDirectoryW(current);
  }
  EXPECT_EQ(ListTree(outside), std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkBelow, ::testing::ValuesIn(LinkCases()),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return CaseName(info.param.what);
                         });

// The destination itself, and the folders above it, are the caller's
// choice: a destination that is a link is written into.
TEST(LinkBelow, TheDestinationItselfMayBeALink) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", {Entry("docs/a.txt", "a"), Entry("b.txt", "b")});
  std::wstring real = dir / L"real";
  ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr));
  e2e::HostLink link(dir / L"chosen", real);
  ASSERT_TRUE(link.Made());
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(archive.ExtractAll((dir / L"chosen").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(archive.ExtractAll((dir / L"chosen\\deeper").c_str(), nullptr, nullptr),
            ryxzip::ZIP_OK);
  EXPECT_EQ(ListTree(real),
            (std::vector<std::wstring>{L"b.txt", L"deeper", L"deeper\\b.txt", L"deeper\\docs",
                                       L"deeper\\docs\\a.txt", L"docs", L"docs\\a.txt"}));
}

}  // namespace
