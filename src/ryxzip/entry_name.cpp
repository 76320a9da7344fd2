#include "ryxzip/entry_name.h"

#include <windows.h>

#include <cwchar>
#include <initializer_list>
#include <new>

#include "ryxzip/ryxzip.h"
#include "win/win.h"

namespace ryxzip {

namespace {

// Windows drops trailing dots and spaces from a path component, so "..",
// "... " and ". ." all climb; any component of only dots and spaces with two
// or more dots is taken as a climb.
bool IsClimbing(const wchar_t* begin, const wchar_t* end) {
  int dots = 0;
  for (const wchar_t* c = begin; c != end; ++c) {
    if (*c == L'.') {
      ++dots;
    } else if (*c != L' ') {
      return false;
    }
  }
  return dots >= 2;
}

wchar_t AsciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The part before the first dot decides, with the blanks before that dot
// dropped as Windows drops them ("nul .txt" and "Con..." are devices too).
bool IsDeviceComponent(const wchar_t* begin, const wchar_t* end) {
  const wchar_t* stop = begin;
  while (stop != end && *stop != L'.') ++stop;
  while (stop != begin && stop[-1] == L' ') --stop;
  size_t length = static_cast<size_t>(stop - begin);
  if (length < 3 || length > 7) return false;
  wchar_t base[8];
  for (size_t i = 0; i < length; ++i) base[i] = AsciiUpper(begin[i]);
  base[length] = L'\0';
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (std::wcscmp(base, device) == 0) return true;
  }
  if (length != 4 || (std::wcsncmp(base, L"COM", 3) != 0 && std::wcsncmp(base, L"LPT", 3) != 0))
    return false;
  // COM0 to COM9 and LPT0 to LPT9, and the superscript digits Windows also takes.
  wchar_t digit = base[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

}  // namespace

bool HasDeviceName(const wchar_t* name) {
  if (!name) return false;
  const wchar_t* component = name;
  for (const wchar_t* c = name;; ++c) {
    if (*c == L'\0' || win::IsSeparator(*c)) {
      if (IsDeviceComponent(component, c)) return true;
      if (*c == L'\0') return false;
      component = c + 1;
    }
  }
}

bool HasFoldedComponent(const wchar_t* name) {
  if (!name) return false;
  const wchar_t* component = name;
  for (const wchar_t* c = name;; ++c) {
    if (*c != L'\0' && !win::IsSeparator(*c)) continue;
    const bool folderEnd = *c == L'\0' && c != name && win::IsSeparator(c[-1]);
    if (!folderEnd) {
      bool blank = true;  // only dots and blanks, or nothing
      for (const wchar_t* k = component; k != c && blank; ++k) blank = *k == L'.' || *k == L' ';
      if (blank) return true;
    }
    if (*c == L'\0') return false;
    component = c + 1;
  }
}

int CompareEntryNames(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) - CSTR_EQUAL;
}

bool EntryNameMatches(const char* name, const wchar_t* wanted, unsigned codePage) {
  if (!name || !wanted) return false;
  wchar_t small[kPathCapacity];
  int needed = MultiByteToWideChar(codePage, 0, name, -1, nullptr, 0);
  if (needed <= 0) return false;
  wchar_t* wide =
      static_cast<size_t>(needed) <= kPathCapacity ? small : new (std::nothrow) wchar_t[needed];
  if (!wide) return false;
  bool same = MultiByteToWideChar(codePage, 0, name, -1, wide, needed) > 0 &&
              CompareEntryNames(wide, wanted) == 0;
  if (wide != small) delete[] wide;
  return same;
}

// The name is checked in wide characters, as Windows will see it: in a
// double-byte code page a trail byte may look like '\' to an 8-bit scan.
bool IsSafeEntryName(const wchar_t* name) {
  if (!name || !name[0] || win::IsSeparator(name[0])) return false;
  const wchar_t* component = name;
  for (const wchar_t* c = name;; ++c) {
    if (*c == L':') return false;  // drive letters and alternate streams
    if (*c == L'\0' || win::IsSeparator(*c)) {
      if (IsClimbing(component, c) || IsDeviceComponent(component, c)) return false;
      if (*c == L'\0') return true;
      component = c + 1;
    }
  }
}

}  // namespace ryxzip
