// The Win32 stand-in's calls (windows.h beside this file).
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <new>
#include <string>

#include "codepage.h"
#include "errors.h"

namespace {

// The C.UTF-8 locale's case table, which folds as Windows' does for the
// characters of names and attribute values.
locale_t FoldingLocale() {
  static const locale_t fold = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return fold;
}

int Descriptor(HANDLE file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)); }

UINT Resolve(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_THREAD_ACP ? host::kAnsiCodePage : codePage;
}

// The wide path as the host's UTF-8 file name.
bool HostPath(LPCWSTR path, std::string* out) {
  return path && host::Encode(path, std::wcslen(path), 65001, out);
}

}  // namespace

DWORD GetLastError() { return static_cast<DWORD>(host::LastError()); }
void SetLastError(DWORD code) { host::SetLastError(code); }

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE) {
  std::string name;
  if (!HostPath(path, &name)) {
    host::SetLastError(123);  // invalid name
    return INVALID_HANDLE_VALUE;
  }
  int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (disposition == CREATE_ALWAYS) mode |= O_CREAT | O_TRUNC;
  const int fd = open(name.c_str(), mode | O_CLOEXEC, 0666);
  if (fd < 0) {
    host::SetErrorFromErrno(name);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    host::SetLastError(5);  // a folder is not opened as a file: access denied
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  const int fd = fcntl(Descriptor(source), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    host::SetErrorFromErrno(std::string());
    return FALSE;
  }
  *target = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD length, DWORD* got, void*) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = read(Descriptor(file), static_cast<char*>(buffer) + done, length - done);
    if (n < 0) return FALSE;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (got) *got = static_cast<DWORD>(done);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER to, LARGE_INTEGER* landed, DWORD) {
  const off_t at = lseek(Descriptor(file), static_cast<off_t>(to.QuadPart), SEEK_SET);
  if (at < 0) return FALSE;
  if (landed) landed->QuadPart = at;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  struct stat info;
  if (fstat(Descriptor(file), &info) != 0) return FALSE;
  size->QuadPart = info.st_size;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && close(Descriptor(handle)) == 0;
}

HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(1); }
LPVOID HeapAlloc(HANDLE, DWORD, size_t size) { return std::malloc(size ? size : 1); }
BOOL HeapFree(HANDLE, DWORD, LPVOID block) {
  std::free(block);
  return TRUE;
}

UINT GetACP() { return host::kAnsiCodePage; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                        int capacity) {
  if (!text) return 0;
  const size_t bytes = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  std::wstring wide;
  if (!host::Decode(text, bytes, Resolve(codePage), (flags & MB_ERR_INVALID_CHARS) != 0, &wide))
    return 0;
  if (wide.empty() && bytes > 0) return 0;
  if (capacity == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(capacity)) return 0;
  std::wmemcpy(out, wide.data(), wide.size());
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int length, LPSTR out, int capacity,
                        LPCSTR, BOOL* usedDefault) {
  if (!text) return 0;
  const size_t count = length < 0 ? std::wcslen(text) + 1 : static_cast<size_t>(length);
  std::string bytes;
  bool exact = true;
  if (!host::Encode(text, count, Resolve(codePage), &bytes)) {
    // Character by character, '?' for each that has no form there.
    exact = false;
    bytes.clear();
    for (size_t i = 0; i < count; ++i) {
      std::string one;
      bytes += host::Encode(text + i, 1, Resolve(codePage), &one) ? one : std::string("?");
    }
  }
  if (usedDefault) *usedDefault = exact ? FALSE : TRUE;
  if (capacity == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(capacity)) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

int CompareStringOrdinal(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase) {
  const locale_t fold = FoldingLocale();
  const size_t an = aLength < 0 ? std::wcslen(a) : static_cast<size_t>(aLength);
  const size_t bn = bLength < 0 ? std::wcslen(b) : static_cast<size_t>(bLength);
  for (size_t i = 0; i < an && i < bn; ++i) {
    wint_t ca = static_cast<wint_t>(a[i]), cb = static_cast<wint_t>(b[i]);
    if (ignoreCase && fold) {
      ca = towupper_l(ca, fold);
      cb = towupper_l(cb, fold);
    }
    if (ca != cb) return ca < cb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (an == bn) return CSTR_EQUAL;
  return an < bn ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds) {
  if (type != VT_UI1 || dimensions != 1 || !bounds) return nullptr;
  SAFEARRAY* array = new (std::nothrow) SAFEARRAY{};
  if (!array) return nullptr;
  array->cDims = 1;
  array->cbElements = 1;
  array->rgsabound[0] = bounds[0];
  array->pvData = std::malloc(bounds[0].cElements ? bounds[0].cElements : 1);
  if (!array->pvData) {
    delete array;
    return nullptr;
  }
  return array;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return -1;
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array || array->cLocks == 0) return -1;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  std::free(array->pvData);
  delete array;
  return S_OK;
}

void VariantInit(VARIANT* variant) { variant->vt = VT_EMPTY; }

HRESULT VariantClear(VARIANT* variant) {
  if (variant->vt == (VT_ARRAY | VT_UI1)) SafeArrayDestroy(variant->parray);
  variant->vt = VT_EMPTY;
  variant->parray = nullptr;
  return S_OK;
}

// -- The C library as the stub's process has it ------------------------------------
// The stub converts multibyte text (a definition's Shift_JIS pairs, entry
// names found by the definition scan) with the C library under the user's
// locale, whose code page on Windows is the ANSI code page, and upper-cases
// attribute values with it. Here the program's own calls of these two take
// the stand-in's ANSI code page and one fixed case table instead of the
// host's locale (UTF-8, or plain ASCII under LANG=C), so that the native
// build reads a definition as ryxpack.exe does on a machine of code page 1252.

size_t mbstowcs(wchar_t* out, const char* text, size_t capacity) noexcept {
  std::wstring wide;
  try {
    if (!host::Decode(text, std::strlen(text), host::kAnsiCodePage, true, &wide))
      return static_cast<size_t>(-1);
  } catch (...) {
    return static_cast<size_t>(-1);
  }
  if (!out) return wide.size();
  const size_t count = wide.size() < capacity ? wide.size() : capacity;
  std::wmemcpy(out, wide.data(), count);
  if (count < capacity) out[count] = L'\0';
  return count;
}

wint_t towupper(wint_t c) noexcept {
  const locale_t fold = FoldingLocale();
  return fold ? towupper_l(c, fold) : c;
}
