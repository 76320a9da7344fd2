/*
 * Workers claim entries in order through next_, prepare them outside the lock and publish each in
 * its own slot. The writer calls Take and then Done for each index in turn. One mutex guards the
 * counters and flags, and one condition variable serves both sides, hence notify_all.
 */
#include "ryxpack/entry_ahead.h"

#include <new>

#include "ryxpack/byte_sink.h"
#include "ryxpack/platform.h"

namespace ryxpack {

EntryAhead::EntryAhead(const std::vector<PackEntry>& entries, int level, unsigned threads)
    : entries_(entries), level_(level) {
  if (threads == 0) return;
  ahead_.resize(entries.size());
  ready_.assign(entries.size(), 0);
  window_ = 2 * static_cast<size_t>(threads);
  // Started last, as the workers use the slots and the window at once.
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

EntryAhead::~EntryAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

unsigned EntryAhead::ThreadsFor(size_t entryCount) {
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 for unknown, which also means no workers.
  if (processors <= 1 || entryCount < 2) return 0;
  return processors < 8 ? processors : 8;
}

AheadEntry* EntryAhead::Take(size_t index) {
  if (workers_.empty()) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return ready_[index] != 0; });
  AheadEntry* ahead = &ahead_[index];
  return ahead->streamHere ? nullptr : ahead;
}

// Needed for streamed entries too: if a whole window passed without it, the workers would stop and
// Take would wait forever.
void EntryAhead::Done(size_t index) {
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead_[index] = AheadEntry();
    written_ = index + 1;
  }
  changed_.notify_all();
}

void EntryAhead::Work() {
  for (;;) {
    size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        // With 4 threads the window is 8: entry 8 waits until Done(0) makes written_ 1.
        return stopping_ || next_ >= entries_.size() || next_ < written_ + window_;
      });
      if (stopping_ || next_ >= entries_.size()) return;
      index = next_++;
    }
    AheadEntry prepared;
    Prepare(index, &prepared);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ahead_[index] = std::move(prepared);
      ready_[index] = 1;
    }
    changed_.notify_all();
  }
}

void EntryAhead::Prepare(size_t index, AheadEntry* ahead) {
  const PackEntry& entry = entries_[index];
  uint64_t size = entry.data.size();
  if (!entry.source.empty()) {
    platform::InputFile file;
    // A file that cannot be sized is left to the writer, which reports it.
    if (!file.Open(entry.source) || !file.Size(&size)) size = UINT64_MAX;
  }
  // UINT64_MAX from a failed sizing lands here too.
  if (size > kAheadLimit) {
    ahead->streamHere = true;
    return;
  }
  try {
    // Half the size is only a first guess at the deflated length.
    ahead->data.reserve(static_cast<size_t>(size / 2) + 64);
    MemorySink sink(&ahead->data);
    ahead->ok = StreamEntryData(sink, entry, level_, &ahead->streamed, &ahead->error);
  } catch (const std::bad_alloc&) {
    // Memory for one entry ahead ran out: the writer streams it instead.
    *ahead = AheadEntry();
    ahead->streamHere = true;
  }
}

}  // namespace ryxpack
