// Shared helpers of the archive tests: scratch folders, fixture packages built
// with the package builder, file inspection.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ryxpack/ryxpack.h"
#include "support/support.h"

namespace ziptest {

// A fresh folder under the temporary path, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() : scratch_(L"zip") {}
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::wstring& Path() const { return scratch_.Path(); }
  std::wstring operator/(const std::wstring& leaf) const { return scratch_.File(leaf); }

 private:
  support::ScratchDir scratch_;
};

// A small program image in front of every fixture archive.
ryxpack::Bytes StubImage();

ryxpack::PackEntry Entry(const std::string& name, const std::string& content, uint16_t method = 8);

// Builds the package into path; fails the calling test on a builder error.
ryxpack::Bytes MakePackage(const std::wstring& path, std::vector<ryxpack::PackEntry> entries,
                           ryxpack::PackOptions options = {},
                           ryxpack::PackLayout* layout = nullptr);

bool Exists(const std::wstring& path);
std::string ReadText(const std::wstring& path);
// Bytes that do not compress, and lines that do, the same for the same seed.
std::string Noise(size_t size, unsigned seed);
std::string Text(size_t size, unsigned seed);
int64_t FileSize(const std::wstring& path);
// Names of everything below root, relative, '\'-separated, sorted.
std::vector<std::wstring> ListTree(const std::wstring& root);

std::wstring Widen(const std::string& text);
// The Windows form of a path on the build machine ("Z:\...").
std::wstring HostPath(const char* unixPath);
// A description as a test name: letters and digits, the rest '_'.
std::string CaseName(const char* what);

}  // namespace ziptest
