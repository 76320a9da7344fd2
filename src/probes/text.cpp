// The two text helpers of the probes.
#include <cwchar>

#include "probes/probes.h"

namespace probes {

int FindTextNoCase(const wchar_t* text, const wchar_t* pattern) {
  if (!text || !pattern) return -1;
  const size_t textLength = wcslen(text);
  const size_t patternLength = wcslen(pattern);
  if (patternLength == 0 || patternLength > textLength) return -1;
  for (size_t start = 0; start + patternLength <= textLength; ++start) {
    if (CompareStringOrdinal(text + start, static_cast<int>(patternLength), pattern,
                             static_cast<int>(patternLength), TRUE) == CSTR_EQUAL) {
      return static_cast<int>(start);
    }
  }
  return -1;
}

wchar_t* TrimTrailingSpace(wchar_t* text) {
  if (!text) return text;
  // The work copy holds 254 characters; a longer text comes back cut.
  size_t length = wcsnlen(text, 254);
  while (length > 0) {
    const wchar_t c = text[length - 1];
    if (c != L' ' && c != L'\t' && c != L'\n' && c != L'\r') break;
    --length;
  }
  text[length] = L'\0';
  return text;
}

}  // namespace probes
