#include "ryxpack/diagnostics.h"

#include <cstdio>
#include <cwchar>

#include "ryxpack/platform.h"

namespace ryxpack {
namespace {

// Wine's private-use stand-ins for the characters a Windows name cannot
// hold (a host file "a?b" is listed as "a\uF03Fb").
wchar_t Unmasked(wchar_t c) {
  return c >= 0xF001 && c <= 0xF07F ? static_cast<wchar_t>(c - 0xF000) : c;
}

bool Converts(const wchar_t* text, size_t length, std::string* out) {
  return platform::ToConsole(text, length, out);
}

// A UTF-16 pair; wide text of 32-bit characters (a POSIX host) has none.
bool IsPair(wchar_t high, wchar_t low) {
  return high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF;
}

std::string CodePoint(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "<U+%04X>", value);
  return text;
}

}  // namespace

std::string ExactAnsi(const std::wstring& text) {
  std::string out;
  if (text.empty() || Converts(text.c_str(), text.size(), &out)) return out;
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pair = i + 1 < text.size() && IsPair(text[i], text[i + 1]);
    std::string piece;
    if (Converts(text.c_str() + i, pair ? 2 : 1, &piece)) {
      out += piece;
    } else if (pair) {
      out += CodePoint(0x10000 + ((static_cast<unsigned>(text[i]) - 0xD800u) << 10) +
                       (static_cast<unsigned>(text[i + 1]) - 0xDC00u));
    } else {
      out += CodePoint(static_cast<unsigned>(text[i]));
    }
    if (pair) ++i;
  }
  return out;
}

std::string ExactAnsi(const wchar_t* text) { return ExactAnsi(std::wstring(text ? text : L"")); }

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string SystemErrorText(unsigned long code) {
  std::string text = platform::ErrorMessage(code);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "system error";
  return text + " (error " + std::to_string(code) + ")";
}

std::string LastErrorText() { return SystemErrorText(platform::LastError()); }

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
