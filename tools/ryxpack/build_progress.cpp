/*
 * Rewrites one status line on standard error by starting it with a carriage return and padding it
 * over the previous text; Finish blanks it, also from the destructor.
 */
#include "ryxpack/build_progress.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace ryxpack {
namespace {

// A console, not merely a character device: the C runtime's isatty also
// says yes for NUL.
bool ErrorIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

constexpr uint64_t kInterval = 200;  // milliseconds between lines

}  // namespace

BuildProgress::BuildProgress(bool quiet, size_t totalEntries)
    : active_(!quiet && ErrorIsConsole()), total_(totalEntries) {}

BuildProgress::~BuildProgress() { Finish(); }

void BuildProgress::Update(size_t entries, uint64_t bytes) {
  if (!active_) return;
  const uint64_t now = GetTickCount64();
  // The full count is shown even inside the interval, so the last state is not skipped.
  if (entries != total_ && now - lastShown_ < kInterval) return;
  lastShown_ = now;
  char line[96];
  const int n = std::snprintf(line, sizeof line, "\r%zu of %zu entries, %.1f MiB", entries, total_,
                              static_cast<double>(bytes) / (1024.0 * 1024.0));
  if (n <= 0) return;
  std::string text(line);
  // The carriage return takes no column. If 30 columns shrink to 28, two spaces cover the old
  // tail.
  const size_t width = text.size() - 1;
  if (width < width_) text.append(width_ - width, ' ');
  width_ = width;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void BuildProgress::Finish() {
  // A width of 0 means no line is standing, so a second call prints nothing.
  if (!active_ || width_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(stderr);
  width_ = 0;
}

}  // namespace ryxpack
