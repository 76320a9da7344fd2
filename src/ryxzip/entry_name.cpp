#include "ryxzip/entry_name.h"

#include <windows.h>

#include "ryxzip/ryxzip.h"

namespace ryxzip {

bool EntryNameToWide(const char* name, unsigned codePage, wchar_t* out, size_t capacity) {
  if (!name || !out || capacity == 0) return false;
  int written = MultiByteToWideChar(codePage, 0, name, -1, out, static_cast<int>(capacity));
  return written > 0;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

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

}  // namespace

// The name is checked in wide characters, as Windows will see it: in a
// double-byte code page a trail byte may look like '\' to an 8-bit scan.
bool IsSafeEntryName(const wchar_t* name) {
  if (!name || !name[0] || IsSeparator(name[0])) return false;
  const wchar_t* component = name;
  for (const wchar_t* c = name;; ++c) {
    if (*c == L':') return false;  // drive letters and alternate streams
    if (*c == L'\0' || IsSeparator(*c)) {
      if (IsClimbing(component, c)) return false;
      if (*c == L'\0') return true;
      component = c + 1;
    }
  }
}

}  // namespace ryxzip
