#include "support/support.h"

#include <windows.h>

#include <cwchar>

namespace support {

namespace {

// A link to a folder goes as a folder on Windows and as a file where the
// file system keeps it as a plain symbolic link: whichever works.
void RemoveLink(const std::wstring& path) {
  if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
}

}  // namespace

ScratchDir::ScratchDir(const wchar_t* tag, const wchar_t* parent) {
  wchar_t temp[MAX_PATH];
  if (parent) {
    wcsncpy_s(temp, MAX_PATH, parent, _TRUNCATE);
  } else {
    GetTempPathW(MAX_PATH, temp);
  }
  for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
    path_ = std::wstring(temp) + L"ryx-" + tag + L"-" + std::to_wstring(n);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

std::wstring ProgramFolder() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self, n < MAX_PATH ? n : 0);
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring SiblingProgram(const wchar_t* name) { return ProgramFolder() + L"\\" + name; }

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string GuiImageStandIn(size_t size) {
  std::string image(size < 512 ? 512 : size, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
  auto put16 = [&](size_t at, unsigned value) {
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>(value >> 8);
  };
  image[0] = 'M';
  image[1] = 'Z';
  put16(0x3C, 0x80);
  put16(0x3E, 0);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  // A clean optional header: no data directory (above all no certificate
  // table) but what an unsigned program has.
  image.replace(0x98, 0xE0, std::string(0xE0, '\0'));
  put16(0x98 + 92, 16);  // number of data directories
  put16(0x84, 0x14C);   // machine: i386
  put16(0x94, 0xE0);    // size of the optional header
  put16(0x96, 0x0102);  // executable image, 32-bit
  put16(0x98, 0x10B);   // PE32
  put16(0x98 + 68, 2);  // subsystem: Windows GUI
  return image;
}

void RemoveTree(const std::wstring& folder) {
  std::wstring path = folder;
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  // The folder itself may be a link: it goes as one.
  const DWORD own = GetFileAttributesW(path.c_str());
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
    RemoveLink(path);
    return;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path + L"\\" + name;
      const DWORD attributes = data.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Attributes set by name would land on the link's target.
        RemoveLink(full);
        continue;
      }
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

size_t CountEntries(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  do {
    if (wcscmp(entry.cFileName, L".") && wcscmp(entry.cFileName, L"..")) ++count;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return count;
}

bool ReadWholeFile(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  out.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  BOOL ok = out.empty() || ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
  CloseHandle(h);
  return ok && read == out.size();
}

std::string ReadText(const std::wstring& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : "<missing>";
}

}  // namespace support
