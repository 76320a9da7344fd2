// Small Windows helpers shared by every folder: owners of system handles,
// bounded path joins and formatting, text conversion between the ANSI code
// pages and the stub's wide strings, the one reading of decimal numbers, and
// the libraries loaded from the system folder when they are needed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <winsvc.h>

#include <cstddef>
#include <cstdint>

#include "win/separator.h"

namespace win {

// -- Owners --------------------------------------------------------------------
// What each kind of handle is, which values mean "none" and how it is given
// back. A kernel handle has two empty values: CreateFile and the find calls
// fail with INVALID_HANDLE_VALUE, most other calls with null.
struct KernelHandleKind {
  using Type = HANDLE;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};
struct FindHandleKind {
  using Type = HANDLE;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static void Close(Type h) { FindClose(h); }
};
struct RegistryKeyKind {
  using Type = HKEY;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr; }
  static void Close(Type h) { RegCloseKey(h); }
};
struct ModuleKind {
  using Type = HMODULE;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr; }
  static void Close(Type h) { FreeLibrary(h); }
};
struct ServiceKind {
  using Type = SC_HANDLE;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr; }
  static void Close(Type h) { CloseServiceHandle(h); }
};
struct LocalMemoryKind {
  using Type = HLOCAL;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr; }
  static void Close(Type h) { LocalFree(h); }
};

// Memory the COM task allocator handed out (StringFromCLSID and the like).
template <typename T>
struct TaskMemoryKind {
  using Type = T*;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr; }
  static void Close(Type h) { CoTaskMemFree(h); }
};
struct SafeArrayKind {
  using Type = SAFEARRAY*;
  static constexpr Type Empty() { return nullptr; }
  static bool IsEmpty(Type h) { return h == nullptr; }
  static void Close(Type h) { SafeArrayDestroy(h); }
};

// Owns one handle and gives it back once, on every way out.
template <typename Kind>
class Owner {
 public:
  using Type = typename Kind::Type;

  Owner() = default;
  explicit Owner(Type h) : h_(h) {}
  ~Owner() { Reset(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  Type Get() const { return h_; }
  bool Valid() const { return !Kind::IsEmpty(h_); }
  explicit operator bool() const { return Valid(); }
  // For a call that hands out a handle: whatever was held is given back first.
  Type* Receive() {
    Reset();
    return &h_;
  }
  void Reset(Type h = Kind::Empty()) {
    if (!Kind::IsEmpty(h_)) Kind::Close(h_);
    h_ = h;
  }
  // Hands the handle on; the owner is empty afterwards.
  Type Release() {
    Type h = h_;
    h_ = Kind::Empty();
    return h;
  }

 private:
  Type h_ = Kind::Empty();
};

using Handle = Owner<KernelHandleKind>;
using FindHandle = Owner<FindHandleKind>;
using RegKey = Owner<RegistryKeyKind>;
using Module = Owner<ModuleKind>;
using ServiceHandle = Owner<ServiceKind>;
using LocalMemory = Owner<LocalMemoryKind>;
using SafeArray = Owner<SafeArrayKind>;
template <typename T>
using TaskMemory = Owner<TaskMemoryKind<T>>;

// -- Paths ---------------------------------------------------------------------

// folder, a backslash unless folder is empty or already ends in a separator,
// then name, into out. A path that does not fit makes out empty: false.
bool JoinPath(wchar_t* out, std::size_t capacity, const wchar_t* folder, const wchar_t* name);

// -- System libraries ----------------------------------------------------------

// Loads the library of that name from the system folder, never one from the
// program's own folder (a package usually runs elevated from a downloads
// folder): by the system-folder search flag, or by the system folder's full
// path on a system without the flag. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The address of `function` in the system library `name` (LoadSystemLibrary),
// or null when either is missing. The library stays loaded for the rest of the
// process: what it registers, such as window classes, outlives the call. For
// the libraries only some runs need, so that the others never load them.
void* SystemFunctionAddress(const wchar_t* name, const char* function);

// The same address as a function pointer of type Fn.
template <typename Fn>
Fn SystemFunction(const wchar_t* name, const char* function) {
  return reinterpret_cast<Fn>(SystemFunctionAddress(name, function));
}

// -- Text ----------------------------------------------------------------------

// Formats into buffer (always terminated when capacity > 0); a text that does
// not fit is cut. True when it fitted.
bool FormatBounded(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);

// text in the code page as a wide string in out (terminated). False, with out
// empty, when it cannot be converted or does not fit.
bool ToWide(UINT codePage, const char* text, wchar_t* out, int capacity);

// A decimal number as the command line's "/t" and the return-code map's
// `dest` are read: leading blanks (space, tab, line feed, carriage return,
// vertical tab, form feed) skipped, an optional sign, then digits up to the
// first other character; no digits (or no text) give 0, and values beyond
// the signed 32-bit range are held at its nearest limit.
int32_t ParseDecimalSaturated(const wchar_t* text);

}  // namespace win
