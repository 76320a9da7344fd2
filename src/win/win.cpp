#include "win/win.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace win {

bool JoinPath(wchar_t* out, std::size_t capacity, const wchar_t* folder, const wchar_t* name) {
  if (!out || capacity == 0) return false;
  out[0] = L'\0';
  if (!folder || !name) return false;
  const std::size_t folderLength = wcslen(folder);
  const std::size_t nameLength = wcslen(name);
  const std::size_t slash = folderLength > 0 && !IsSeparator(folder[folderLength - 1]) ? 1 : 0;
  // Equality fails too, for the terminator: "C:\a" and "b" make 6 characters and need a capacity
  // of 7.
  if (folderLength + slash + nameLength >= capacity) return false;
  wmemcpy(out, folder, folderLength);
  if (slash) out[folderLength] = L'\\';
  wmemcpy(out + folderLength + slash, name, nameLength);
  out[folderLength + slash + nameLength] = L'\0';
  return true;
}

bool FormatBounded(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) {
  if (!buffer || capacity == 0) return false;
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf(buffer, capacity, format, args);
  va_end(args);
  buffer[capacity - 1] = L'\0';
  // A text too long gives a negative count, and one of exactly capacity characters gives n ==
  // capacity, its last character lost to the terminator.
  return n >= 0 && static_cast<std::size_t>(n) < capacity;
}

bool ToWide(UINT codePage, const char* text, wchar_t* out, int capacity) {
  if (!out || capacity <= 0) return false;
  out[0] = L'\0';
  if (!text) return false;
  if (MultiByteToWideChar(codePage, 0, text, -1, out, capacity) > 0) return true;
  out[0] = L'\0';
  return false;
}

int32_t ParseDecimalSaturated(const wchar_t* text) {
  if (!text) return 0;
  while (*text == L' ' || (*text >= L'\t' && *text <= L'\r')) ++text;
  const bool negative = *text == L'-';
  if (*text == L'+' || *text == L'-') ++text;
  int64_t value = 0;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10 + (*text - L'0');
    if (value > limit) value = limit;  // held; more digits change nothing
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace win
