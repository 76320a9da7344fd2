// The running count of a build on the console: entries and bytes done, one
// line rewritten in place. Nothing at all when standard error is not a
// console (a file, a pipe, NUL) or when asked to be quiet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ryxpack {

class BuildProgress {
 public:
  BuildProgress(bool quiet, size_t totalEntries);
  ~BuildProgress();
  BuildProgress(const BuildProgress&) = delete;
  BuildProgress& operator=(const BuildProgress&) = delete;

  bool Active() const { return active_; }
  void Update(size_t entries, uint64_t bytes);
  // Clears the line, so what is printed next starts at the left.
  void Finish();

 private:
  bool active_ = false;
  size_t total_ = 0;
  uint64_t lastShown_ = 0;  // tick count of the last line
  size_t width_ = 0;        // of the last line, to blank it out
};

}  // namespace ryxpack
