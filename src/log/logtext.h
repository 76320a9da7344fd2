// Text pieces of the log: formatting into a growing buffer, conversion to the
// ANSI code page and the one write per piece. Private to the log.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <memory>

namespace cmplog {

// A formatted wide text on the heap; empty when nothing was produced or the
// memory ran out.
class WideText {
 public:
  WideText() = default;
  WideText(std::unique_ptr<wchar_t[]> chars, std::size_t length)
      : chars_(std::move(chars)), length_(length) {}
  const wchar_t* data() const { return chars_ ? chars_.get() : L""; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }

 private:
  std::unique_ptr<wchar_t[]> chars_;
  std::size_t length_ = 0;
};

// Formats into 1,024 characters, growing by 1,024 until the text fits.
WideText FormatText(const wchar_t* format, va_list args);
WideText FormatText(const wchar_t* format, ...);
// head directly followed by tail, as one text.
WideText JoinText(const wchar_t* head, std::size_t headLength, const WideText& tail);

// Converts to the ANSI code page and writes it with one call, in its turn
// among the file's writers; the turn is waited for about a second at most
// (a moment once *turnMissed says the file's last piece had to go without
// it). Nothing happens for an empty text or an invalid handle.
void WriteText(HANDLE file, int* turnMissed, const wchar_t* text, std::size_t length);
inline void WriteText(HANDLE file, int* turnMissed, const WideText& text) {
  WriteText(file, turnMissed, text.data(), text.size());
}

// The last component of a path: file name and extension.
const wchar_t* PathLastComponent(const wchar_t* path);

}  // namespace cmplog
