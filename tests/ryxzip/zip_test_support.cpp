/*
 * Builds fixture packages in memory, writes them to disk and inspects what extraction leaves
 * behind. MakePackage feeds entries, typically from Entry, to the package builder behind a stub
 * image and returns the same bytes it wrote, so a test can patch them. The inspection helpers
 * report failure through their return values instead of failing the test.
 */
#include "ryxzip/zip_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ziptest {

ryxpack::Bytes StubImage() {
  const std::string image = support::GuiImageStandIn(1536);
  return ryxpack::Bytes(image.begin(), image.end());
}

ryxpack::PackEntry Entry(const std::string& name, const std::string& content, uint16_t method) {
  ryxpack::PackEntry e;
  e.name = name;
  e.data.assign(content.begin(), content.end());
  e.method = method;
  // DOS date: years since 1980 from bit 9, month from bit 5, then day, so 15 June 2021 is 0x52CF.
  e.dosDate = (2021 - 1980) << 9 | 6 << 5 | 15;
  // Seconds are stored halved: 13:45:30 packs to 0x6DAF.
  e.dosTime = 13 << 11 | 45 << 5 | 30 / 2;
  return e;
}

ryxpack::Bytes MakePackage(const std::wstring& path, std::vector<ryxpack::PackEntry> entries,
                           ryxpack::PackOptions options, ryxpack::PackLayout* layout) {
  // The default stub goes in only when the caller set neither form, so a test's own image is kept.
  if (options.stub.empty() && options.stubPath.empty()) options.stub = StubImage();
  ryxpack::Bytes bytes;
  std::string error;
  EXPECT_TRUE(ryxpack::BuildPackage(std::move(entries), options, &bytes, layout, &error)) << error;
  EXPECT_TRUE(ryxpack::WriteWholeFile(path.c_str(), bytes));
  return bytes;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadText(const std::wstring& path) {
  ryxpack::Bytes bytes;
  if (!ryxpack::ReadWholeFile(path.c_str(), &bytes)) return "<unreadable>";
  return std::string(bytes.begin(), bytes.end());
}

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

namespace {
void ListInto(const std::wstring& root, const std::wstring& prefix,
              std::vector<std::wstring>* out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring leaf = data.cFileName;
    // Following these two would make the recursion revisit the same folders without end.
    if (leaf == L"." || leaf == L"..") continue;
    std::wstring name = prefix.empty() ? leaf : prefix + L"\\" + leaf;
    out->push_back(name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListInto(root + L"\\" + leaf, name, out);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}
}  // namespace

std::vector<std::wstring> ListTree(const std::wstring& root) {
  std::vector<std::wstring> out;
  ListInto(root, L"", &out);
  // Enumeration order depends on the file system; sorting makes lists comparable.
  std::sort(out.begin(), out.end());
  return out;
}

std::wstring Widen(const std::string& text) {
  std::wstring out;
  // Without the unsigned step, a byte such as 0xE9 could sign-extend to 0xFFE9.
  for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

std::wstring HostPath(const char* unixPath) {
  std::wstring out = L"Z:";
  for (const char* c = unixPath; *c; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return out;
}

std::string CaseName(const char* what) {
  std::string name;
  for (const char* c = what; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

}  // namespace ziptest
