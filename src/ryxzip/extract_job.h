// What a worker of ExtractAll hands to ExtractToFile, and the answer that
// sends the entry back to wait for its turn.
#pragma once

#include <windows.h>

namespace ryxzip {

class EntryInflater;

// ExtractToFile's answer when a tentative creation found something in the
// way: the entry was not written, and is written again once every entry
// before it is done. Positive, so it is never taken for a result code.
constexpr int kWriteDeferred = 1;

struct ZIP_WriteJob {
  HANDLE reader = INVALID_HANDLE_VALUE;  // the worker's duplicate of the archive's handle
  SRWLOCK* readLock = nullptr;           // the turns of every worker's reads
  // Create only a new file (an existing one is left alone: kWriteDeferred),
  // opened so that it can be deleted through its handle.
  bool tentative = false;
  HANDLE written = INVALID_HANDLE_VALUE;  // out: the file, still open, once created
  // The worker's own whole-entry inflater (inflater.h), reused from entry to
  // entry; null: every entry is read the streaming way.
  EntryInflater* inflater = nullptr;
};

}  // namespace ryxzip
