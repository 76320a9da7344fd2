// Code pages on a POSIX host, through iconv: the one conversion that both the
// builder's platform calls and the Win32 stand-in use. Wide text is the
// host's wchar_t (UTF-32).
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The stand-in's ANSI code page (CP_ACP): the builder's default, 1252.
constexpr unsigned kAnsiCodePage = 1252;

bool KnowsCodePage(unsigned codePage);

// Bytes to wide text. strict: false at the first byte sequence that is no
// text there; otherwise such a byte becomes U+FFFD and the rest goes on.
bool Decode(const char* bytes, size_t length, unsigned codePage, bool strict, std::wstring* out);
// Wide text to bytes, exactly: false for a character without its own form
// there (a one-way mapping that would read back as another character
// counts as none).
bool Encode(const wchar_t* text, size_t length, unsigned codePage, std::string* out);

}  // namespace host
