// Bounded text formatting for the run's messages.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Formats into buffer (always terminated when capacity > 0); a text that does
// not fit is cut. True when it fitted.
inline bool FormatBounded(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
  if (!buffer || capacity == 0) return false;
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buffer, capacity, format, args);
  va_end(args);
  buffer[capacity - 1] = L'\0';
  return n >= 0 && static_cast<size_t>(n) < capacity;
}
