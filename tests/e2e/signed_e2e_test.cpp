// A signed package of the real stub whose certificate table was enlarged to
// carry a second archive (the signature still verifies: the table lies
// outside what it covers). "/extract:" writes the signed archive's files,
// never the carried ones.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/run_util.h"
#include "ryxzip/cert_fixture.h"

namespace {

std::wstring FixturePath(const char* unixPath) {
  std::wstring out = L"Z:";
  for (const char* c = unixPath; *c; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return out;
}

ryxpack::PackEntry Carried(const std::string& name, const std::string& content) {
  ryxpack::PackEntry e;
  e.name = name;
  e.data = runtest::BytesOf(content);
  return e;
}

// Writes the bytes as a package of its own and extracts it with the stub.
std::wstring ExtractWithStub(const e2e::ScratchDir& dir, const ryxpack::Bytes& bytes,
                             const std::wstring& tag) {
  runtest::Package package;
  package.fileName = runtest::UniquePackageName(tag);
  package.path = dir.File(package.fileName);
  EXPECT_TRUE(ryxpack::WriteWholeFile(package.path.c_str(), bytes));
  const std::wstring target = dir.File(L"out-" + tag);
  EXPECT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  runtest::RunOutcome outcome = runtest::RunPackage(dir, package, L"/extract:" + target);
  EXPECT_EQ(outcome.exitCode, 1u) << tag;
  EXPECT_TRUE(outcome.report.empty()) << tag;  // nothing ran
  return target;
}

std::string Read(const std::wstring& path) {
  std::string bytes;
  return e2e::ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

TEST(SignedPackage, ExtractWritesTheSignedArchiveNotTheOneInTheTable) {
  e2e::ScratchDir dir(L"sig");
  ryxpack::Bytes bytes;
  ASSERT_TRUE(
      ryxpack::ReadWholeFile((FixturePath(RYX_SIGNED_DIR) + L"\\signed-stub.exe").c_str(), &bytes));
  certfixture::TableLocation signature;
  ASSERT_TRUE(certfixture::FindTable(bytes, &signature));
  std::string error;
  ASSERT_TRUE(certfixture::CarryArchiveInTable(
      bytes,
      {Carried("readme.txt", "carried readme"), Carried("setup.exe", "carried setup utility"),
       Carried("carried.txt", "carried")},
      &error))
      << error;

  const std::wstring out = ExtractWithStub(dir, bytes, L"carried");
  EXPECT_EQ(Read(out + L"\\readme.txt"), "genuine readme\r\n");
  EXPECT_EQ(Read(out + L"\\setup.exe"), "genuine setup utility\r\n");
  EXPECT_EQ(Read(out + L"\\docs\\guide.txt"), "genuine guide\r\n");
  EXPECT_FALSE(runtest::Exists(out + L"\\carried.txt"));

  // The carried archive is whole: the same file without its signature's
  // directory is an unsigned one, read from its end, and gives it.
  ryxpack::Patch32(bytes, signature.directory, 0);
  ryxpack::Patch32(bytes, signature.directory + 4, 0);
  const std::wstring cleared = ExtractWithStub(dir, bytes, L"cleared");
  EXPECT_EQ(Read(cleared + L"\\readme.txt"), "carried readme");
  EXPECT_EQ(Read(cleared + L"\\carried.txt"), "carried");
  EXPECT_FALSE(runtest::Exists(cleared + L"\\docs"));
}

}  // namespace
