// The builder's system calls on Windows.
#include <windows.h>

#include <cstdlib>

#include "ryxpack/diagnostics.h"
#include "ryxpack/platform.h"
#include "ryxzip/entry_time.h"
#include "win/win.h"

namespace ryxpack::platform {
namespace {

HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }
intptr_t FromHandle(HANDLE file) {
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

FoundFile FromFindData(const WIN32_FIND_DATAW& data) {
  FoundFile found;
  found.name = data.cFileName;
  found.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  found.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  found.attributes = data.dwFileAttributes;
  const ULARGE_INTEGER ticks = {{data.ftLastWriteTime.dwLowDateTime,
                                 data.ftLastWriteTime.dwHighDateTime}};
  // FILETIME counts 100 ns ticks from 1601, which is 11644473600 seconds before 1970. Dividing
  // while the count is still unsigned rounds down before 1970 too: half a second before 1970 gives
  // 11644473599 - 11644473600 = -1, not 0.
  found.written = static_cast<int64_t>(ticks.QuadPart / 10000000) - 11644473600;
  // The local time of that moment, with the offset of its own date.
  found.stamped = ryxzip::UtcToDosStamp(data.ftLastWriteTime, &found.dosDate, &found.dosTime);
  return found;
}

}  // namespace

const wchar_t kPathSeparator = L'\\';

unsigned DefaultCodePage() { return GetACP(); }

bool KnowsCodePage(unsigned codePage) { return IsValidCodePage(codePage) != FALSE; }

bool ToCodePage(const std::wstring& text, unsigned codePage, std::string* out) {
  if (codePage == 0) codePage = GetACP();
  // UTF-8 and a few others refuse the best-fit flag and the lossy answer.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  BOOL* lossyAnswer = utf8 ? nullptr : &lossy;
  // A length of -1 takes the text up to its null and counts that null in n. Empty text thus gives
  // n = 1 and succeeds with an empty result, while n <= 0 means failure.
  int n = WideCharToMultiByte(codePage, flags, text.c_str(), -1, nullptr, 0, nullptr, lossyAnswer);
  if (n <= 0 || lossy) return false;
  out->assign(n - 1, '\0');
  // Writes n bytes into a string of n - 1: the last is the null, which falls on the string's own
  // terminator.
  WideCharToMultiByte(codePage, flags, text.c_str(), -1, out->data(), n, nullptr, lossyAnswer);
  return !lossy;
}

bool FromCodePage(const std::string& text, unsigned codePage, std::wstring* out) {
  if (codePage == 0) codePage = GetACP();
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return false;
  out->assign(n - 1, L'\0');
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, out->data(), n) > 0;
}

bool ToConsole(const wchar_t* text, size_t length, std::string* out) {
  BOOL lossy = FALSE;
  const int size = static_cast<int>(length);
  // With an explicit length no null is needed or counted, so n is the exact byte count. The result
  // is built aside and moved, leaving *out unchanged on failure.
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, size, nullptr, 0, nullptr,
                                    &lossy);
  if (n <= 0 || lossy) return false;
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, size, bytes.data(), n, nullptr, &lossy);
  if (lossy) return false;
  *out = std::move(bytes);
  return true;
}

std::string ConsoleName(const std::string& name, unsigned codePage) {
  std::wstring wide;
  if (codePage == 0 || codePage == GetACP() || !FromCodePage(name, codePage, &wide)) return name;
  return ExactAnsi(wide);
}

unsigned long LastError() { return GetLastError(); }

void SetError(unsigned long code) { ::SetLastError(code); }

std::string ErrorMessage(unsigned long code) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to new memory in buffer, hence the cast and
  // the LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are passed.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n && buffer ? std::string(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  return text;
}

bool Environment(const wchar_t* name, std::wstring* value) {
  const wchar_t* text = _wgetenv(name);
  if (!text) return false;
  *value = text;
  return true;
}

bool ErrorIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

uint64_t Milliseconds() { return GetTickCount64(); }

InputFile::~InputFile() {
  if (file_ != -1) CloseHandle(AsHandle(file_));
}

bool InputFile::Open(const std::wstring& path) {
  // Shares for reading only: the open fails while another handle has the file open for writing,
  // and no one can open it for writing until this one is closed.
  file_ = FromHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  return file_ != -1;
}

bool InputFile::Size(uint64_t* size) const {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(AsHandle(file_), &value) || value.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

bool InputFile::Read(void* buffer, size_t length, size_t* got) {
  // ReadFile takes a 32-bit count. Cast uncut, a request of 4 GiB would become 0 and look like the
  // end of the file; cut to 1 GiB, it is a short read and the caller asks again.
  DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
  DWORD read = 0;
  if (!ReadFile(AsHandle(file_), buffer, chunk, &read, nullptr)) return false;
  *got = read;
  return true;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::wstring& path) {
  file_ = FromHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  return file_ != -1;
}

bool OutputFile::Write(const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(AsHandle(file_), bytes, chunk, &written, nullptr) || written != chunk)
      return false;
    bytes += chunk;
    length -= chunk;
  }
  return true;
}

// Offsets count from the file's start and the next Write continues there, so after a patch the
// caller must seek back to the end before appending.
bool OutputFile::Seek(uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(AsHandle(file_), to, nullptr, FILE_BEGIN) != 0;
}

bool OutputFile::Close() {
  if (file_ == -1) return true;
  bool ok = CloseHandle(AsHandle(file_)) != 0;
  // Cleared even when the close fails, so the destructor does not close the handle again.
  file_ = -1;
  return ok;
}

bool RemoveFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

bool Inspect(const std::wstring& path, FoundFile* found) {
  WIN32_FIND_DATAW data;
  // A search also yields the last component's name as stored on disk, which an attribute query
  // would not. A path ending in a backslash finds nothing.
  win::FindHandle find(FindFirstFileW(path.c_str(), &data));
  if (!find) return false;
  *found = FromFindData(data);
  return true;
}

bool ListFolder(const std::wstring& folder, std::vector<FoundFile>* found) {
  WIN32_FIND_DATAW data;
  // An empty subfolder still lists "." and "..", so it succeeds with nothing added.
  win::FindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return false;
  do {
    std::wstring leaf = data.cFileName;
    // In a do loop, continue still runs the FindNextFileW condition, so the walk moves on.
    if (leaf == L"." || leaf == L"..") continue;
    found->push_back(FromFindData(data));
  } while (FindNextFileW(find.Get(), &data));
  return true;
}

}  // namespace ryxpack::platform
