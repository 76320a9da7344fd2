// The part of the Windows API that the stub's archive reader and definition
// code call, for the native build of the package builder on a POSIX host:
// those libraries compile there unchanged. Files are POSIX descriptors, the
// ANSI code page is 1252 (host::kAnsiCodePage), code pages go through iconv
// (host/codepage.h), wide text is the host's wchar_t. Declared only, never
// defined, are the closers of handles that those libraries own types for but
// never make here (registry keys, modules, services).
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

using BOOL = int;
using BYTE = unsigned char;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using HRESULT = int32_t;
using VARTYPE = unsigned short;
using HANDLE = void*;
using HKEY = struct HKEY__*;
using HMODULE = struct HINSTANCE__*;
using HLOCAL = void*;
using SC_HANDLE = struct SC_HANDLE__*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPVOID = void*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

#define WINAPI
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define S_OK 0

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_BEGIN = 0;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 8;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// -- Errors ----------------------------------------------------------------------

// Per thread, set from errno as Wine sets it (host/errors.h).
DWORD GetLastError();
void SetLastError(DWORD code);

// -- Files -----------------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD length, DWORD* got, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER to, LARGE_INTEGER* landed, DWORD method);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL CloseHandle(HANDLE handle);

// Duplicates share the file position, as on Windows.
constexpr DWORD FILE_GENERIC_READ = 0x00120089u;
constexpr DWORD DUPLICATE_SAME_ACCESS = 2;
HANDLE GetCurrentProcess();
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);

// -- Locks -----------------------------------------------------------------------

struct SRWLOCK {
  pthread_mutex_t mutex;
};
#define SRWLOCK_INIT {PTHREAD_MUTEX_INITIALIZER}
inline void InitializeSRWLock(SRWLOCK* lock) { pthread_mutex_init(&lock->mutex, nullptr); }
inline void AcquireSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_lock(&lock->mutex); }
inline void ReleaseSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_unlock(&lock->mutex); }

// -- Memory ----------------------------------------------------------------------

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t size);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
inline void CopyMemory(void* to, const void* from, size_t length) { std::memcpy(to, from, length); }

// -- Text ------------------------------------------------------------------------

UINT GetACP();
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                        int capacity);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int capacity, LPCSTR defaultChar, BOOL* usedDefault);
// Case folded by one fixed table (the C.UTF-8 locale's), as Windows folds by
// its own and not by the user's locale.
int CompareStringOrdinal(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase);

template <size_t N>
int wcscpy_s(wchar_t (&to)[N], const wchar_t* from) {
  const size_t length = std::wcslen(from);
  if (length >= N) {
    to[0] = L'\0';
    return 34;  // ERANGE
  }
  std::wmemcpy(to, from, length + 1);
  return 0;
}
inline int _vsnwprintf(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
  return std::vswprintf(buffer, capacity, format, args);
}

// -- OLE Automation: byte arrays in a VARIANT ------------------------------------

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_ARRAY = 0x2000;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
struct SAFEARRAY {
  WORD cDims;
  WORD fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    SAFEARRAY* parray;
    LONGLONG llVal;
  };
};

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
void VariantInit(VARIANT* variant);
HRESULT VariantClear(VARIANT* variant);

// -- Declared for the handle owners of src/win only ------------------------------

BOOL FindClose(HANDLE find);
LONG RegCloseKey(HKEY key);
BOOL FreeLibrary(HMODULE module);
BOOL CloseServiceHandle(SC_HANDLE service);
HLOCAL LocalFree(HLOCAL memory);
void CoTaskMemFree(void* memory);
