// The scratch-tree remover every test folder uses.
#include <gtest/gtest.h>
#include <windows.h>

#include "stub/wineside.h"
#include "support/support.h"

namespace {

struct RemoverCase {
  const char* name;
  bool trailingBackslash;
  bool linkIsTheFolder;  // the named folder itself is the link
};

class RemoveTreeTest : public ::testing::TestWithParam<RemoverCase> {};

TEST_P(RemoveTreeTest, TakesTheTreeAndNeverWhatALinkPointsAt) {
  const RemoverCase& c = GetParam();
  wineside::ScratchFolder scratch;
  const std::wstring elsewhere = scratch.Path() + L"\\elsewhere";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(wineside::WriteFile(elsewhere + L"\\keep.txt", "kept"));
  ASSERT_TRUE(CreateDirectoryW((elsewhere + L"\\sub").c_str(), nullptr));

  const std::wstring tree = scratch.Path() + L"\\tree";
  std::wstring named = tree;
  if (c.linkIsTheFolder) {
    ASSERT_TRUE(wineside::MakeSymlink(elsewhere, tree));
  } else {
    ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((tree + L"\\deep").c_str(), nullptr));
    ASSERT_TRUE(wineside::WriteFile(tree + L"\\deep\\file.txt"));
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\deep\\file.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(wineside::MakeSymlink(elsewhere, tree + L"\\deep\\link"));
  }
  if (c.trailingBackslash) named += L"\\";

  support::RemoveTree(named);

  // What the link points at is untouched: removers that walked into links
  // emptied it.
  EXPECT_TRUE(wineside::Exists(elsewhere + L"\\keep.txt")) << c.name;
  EXPECT_TRUE(wineside::Exists(elsewhere + L"\\sub")) << c.name;
  if (!c.linkIsTheFolder) {
    EXPECT_FALSE(wineside::Exists(tree + L"\\deep\\file.txt")) << c.name;
    // Windows removes a folder link at once; Wine refuses, and then only the
    // link and the levels above it stay (the scratch folder's "rm -rf" takes them).
    EXPECT_TRUE(!wineside::Exists(tree) || wineside::Exists(tree + L"\\deep\\link")) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Support, RemoveTreeTest,
    ::testing::Values(RemoverCase{"link_inside", false, false},
                      RemoverCase{"link_inside_trailing_backslash", true, false},
                      RemoverCase{"folder_is_a_link", false, true},
                      RemoverCase{"folder_is_a_link_trailing_backslash", true, true}),
    [](const ::testing::TestParamInfo<RemoverCase>& info) { return info.param.name; });

}  // namespace
