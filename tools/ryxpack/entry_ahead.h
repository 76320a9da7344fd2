// Entry data deflated ahead of the package writer, on worker threads, each
// entry into memory: the writer then copies it out in archive order. The
// bytes are those of StreamEntryData into the file, made sooner. An entry
// larger than kAheadLimit is left to the writer to stream itself, so memory
// stays bounded by the window of entries ahead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ryxpack/entry_stream.h"
#include "ryxpack/ryxpack.h"

namespace ryxpack {

struct AheadEntry {
  bool streamHere = false;  // too large to hold: the writer streams it
  bool ok = false;
  Bytes data;  // the stored or deflated data
  EntryStreamResult streamed;
  std::string error;
};

class EntryAhead {
 public:
  static constexpr uint64_t kAheadLimit = 8u << 20;

  // threads 0: none, every entry is streamed by the writer.
  EntryAhead(const std::vector<PackEntry>& entries, int level, unsigned threads);
  ~EntryAhead();
  EntryAhead(const EntryAhead&) = delete;
  EntryAhead& operator=(const EntryAhead&) = delete;

  // Waits for entry index (taken in order, each once); null: stream it.
  AheadEntry* Take(size_t index);
  // The entry taken last is written: its memory goes, the window moves on.
  void Done(size_t index);

  // One worker per processor, at most eight; none for a few entries.
  static unsigned ThreadsFor(size_t entryCount);

 private:
  void Work();
  void Prepare(size_t index, AheadEntry* ahead);

  const std::vector<PackEntry>& entries_;
  const int level_;
  std::vector<AheadEntry> ahead_;
  std::vector<char> ready_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;     // the next entry a worker takes up
  size_t written_ = 0;  // entries the writer is done with
  size_t window_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ryxpack
