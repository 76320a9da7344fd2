#include "log/logtext.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <new>

namespace cmplog {

namespace {

constexpr std::size_t kFormatStep = 1024;
// A text that still does not fit here is a broken format, not a message.
constexpr std::size_t kFormatLimit = std::size_t{1} << 24;

// Writers of one log file take turns through an exclusive lock on one byte
// far past any text, so the lock never stands in a reader's way. Appending
// alone is not enough: where the system finds the end and writes in two
// steps (Wine), two runs could still write over each other.
//
// Any reader of the log can take that byte too (or lock the whole file, as
// backup and indexing readers do), so the turn is only waited for a while:
// tries that fail at once, with short pauses, for about a second; then the
// piece goes out without its turn. Once a file's piece had to, its later
// pieces wait only a moment until one has its turn again, so a lock held
// for good costs the run about a second, not a second per line.
constexpr ULONGLONG kTurnWaitMs = 1000;
constexpr ULONGLONG kTurnWaitAfterMissMs = 20;
constexpr DWORD kLongestPauseMs = 50;

class AppendTurn {
 public:
  AppendTurn(HANDLE file, int* missed) : file_(file) {
    overlapped_.Offset = 0;
    overlapped_.OffsetHigh = 0x7fffffff;
    const ULONGLONG limit = (missed && *missed) ? kTurnWaitAfterMissMs : kTurnWaitMs;
    const ULONGLONG start = GetTickCount64();
    DWORD pause = 1;
    for (;;) {
      if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &overlapped_)) {
        locked_ = true;
        break;
      }
      // Only another holder is worth waiting for; a file that cannot be
      // locked at all is written at once.
      if (GetLastError() != ERROR_LOCK_VIOLATION) break;
      const ULONGLONG elapsed = GetTickCount64() - start;
      if (elapsed >= limit) break;
      const ULONGLONG left = limit - elapsed;
      Sleep(static_cast<DWORD>(pause < left ? pause : left));
      pause = pause * 2 > kLongestPauseMs ? kLongestPauseMs : pause * 2;
    }
    if (missed) *missed = locked_ ? 0 : 1;
  }
  ~AppendTurn() {
    if (locked_) UnlockFileEx(file_, 0, 1, 0, &overlapped_);
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;

 private:
  HANDLE file_;
  OVERLAPPED overlapped_{};
  bool locked_ = false;
};

}  // namespace

WideText FormatText(const wchar_t* format, va_list args) {
  if (!format) return {};
  for (std::size_t capacity = kFormatStep; capacity <= kFormatLimit; capacity += kFormatStep) {
    std::unique_ptr<wchar_t[]> chars(new (std::nothrow) wchar_t[capacity]);
    if (!chars) return {};
    va_list copy;
    va_copy(copy, args);
    // msvcrt's form: "%s" is a wide string; -1 (or no room for the
    // terminator) means the text did not fit.
    int n = _vsnwprintf(chars.get(), capacity, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<std::size_t>(n) < capacity) {
      if (n == 0) return {};
      chars[n] = L'\0';
      return WideText(std::move(chars), static_cast<std::size_t>(n));
    }
  }
  return {};
}

WideText FormatText(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WideText text = FormatText(format, args);
  va_end(args);
  return text;
}

WideText JoinText(const wchar_t* head, std::size_t headLength, const WideText& tail) {
  std::size_t length = headLength + tail.size();
  if (length == 0) return {};
  std::unique_ptr<wchar_t[]> chars(new (std::nothrow) wchar_t[length + 1]);
  if (!chars) return {};
  wmemcpy(chars.get(), head, headLength);
  wmemcpy(chars.get() + headLength, tail.data(), tail.size());
  chars[length] = L'\0';
  return WideText(std::move(chars), length);
}

void WriteText(HANDLE file, int* turnMissed, const wchar_t* text, std::size_t length) {
  if (length == 0 || file == INVALID_HANDLE_VALUE || file == nullptr) return;
  if (length > INT_MAX) return;
  int wide = static_cast<int>(length);
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::unique_ptr<char[]> ansi(new (std::nothrow) char[static_cast<std::size_t>(bytes) + 1]);
  if (!ansi) return;
  bytes = WideCharToMultiByte(CP_ACP, 0, text, wide, ansi.get(), bytes, nullptr, nullptr);
  if (bytes <= 0) return;
  // The handle has append access only, so the system puts the whole piece
  // at the end of the file, whoever else is writing to it.
  AppendTurn turn(file, turnMissed);
  DWORD written = 0;
  WriteFile(file, ansi.get(), static_cast<DWORD>(bytes), &written, nullptr);
}

const wchar_t* PathLastComponent(const wchar_t* path) {
  const wchar_t* last = path;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':') last = p + 1;
  }
  return last;
}

}  // namespace cmplog
