/*
 * Turns names, characters and system error codes into message text, and finds the character that
 * spoils a file name. Names are converted whole when the code page holds them exactly; otherwise
 * they are converted piece by piece, with code points for what does not fit.
 */
#include "ryxpack/diagnostics.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace ryxpack {
namespace {

// Wine's private-use stand-ins for the characters a Windows name cannot
// hold (a host file "a?b" is listed as "a\uF03Fb").
wchar_t Unmasked(wchar_t c) {
  return c >= 0xF001 && c <= 0xF07F ? static_cast<wchar_t>(c - 0xF000) : c;
}

// Leaves *out untouched on failure. Best-fit mapping is off, so a lookalike counts as a loss.
bool Converts(const wchar_t* text, int length, std::string* out) {
  BOOL lossy = FALSE;
  const int n =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, bytes.data(), n, nullptr, &lossy);
  if (lossy) return false;
  *out = std::move(bytes);
  return true;
}

std::string CodePoint(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "<U+%04X>", value);
  return text;
}

}  // namespace

std::string ExactAnsi(const std::wstring& text) {
  std::string out;
  // Empty text returns here, as a conversion of length 0 would count as failed.
  if (text.empty() || Converts(text.c_str(), static_cast<int>(text.size()), &out)) return out;
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    // A surrogate pair is one character and must be converted as a unit.
    const bool pair =
        i + 1 < text.size() && IS_HIGH_SURROGATE(text[i]) && IS_LOW_SURROGATE(text[i + 1]);
    std::string piece;
    if (Converts(text.c_str() + i, pair ? 2 : 1, &piece)) {
      out += piece;
    } else if (pair) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out += CodePoint(0x10000 + ((text[i] - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
    } else {
      out += CodePoint(text[i]);
    }
    if (pair) ++i;
  }
  return out;
}

std::string SystemErrorText(unsigned long code) {
  char* buffer = nullptr;
  // The system allocates the buffer, hence the LocalFree. Inserts are ignored because no arguments
  // are passed for them.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n && buffer ? std::string(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "system error";
  return text + " (error " + std::to_string(code) + ")";
}

// Call it right after the failure, before another call changes the last error.
std::string LastErrorText() { return SystemErrorText(GetLastError()); }

std::string CharacterText(wchar_t c) {
  const wchar_t shown = Unmasked(c);
  if (shown < 0x20 || shown == 0x7F) return CodePoint(shown);
  return "'" + ExactAnsi(std::wstring(1, shown)) + "'";
}

wchar_t ForbiddenNameCharacter(const std::wstring& name) {
  for (wchar_t c : name) {
    if (c < 0x20) return c;
    const wchar_t plain = Unmasked(c);
    // Returns c as it stands in the name, still masked; CharacterText unmasks it for display.
    if (std::wcschr(L"<>:\"|?*", plain)) return c;
    // A masked separator is part of the host's name, not a folder break.
    if (plain != c && (plain == L'\\' || plain == L'/')) return c;
  }
  return 0;
}

}  // namespace ryxpack
