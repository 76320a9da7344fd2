// Extracting the whole archive into a folder, on a pool of worker threads.
//
// Entries are inflated, checked and written by a few worker threads, each
// with its own handle on the archive file. The calling thread keeps what a
// caller sees of a one-by-one extraction: it calls the callback in entry
// order, for an entry only once every entry before it has succeeded (so the
// calls end where they end one by one), the result is that of the first
// entry (in archive order) that fails, and after a failure or a stop the
// destination holds what a one-by-one extraction leaves there. For that a
// worker only ever creates new files and keeps each one open until every
// entry before it has succeeded and the callback has let it be written; a
// file past a failed or stopped entry is deleted through its handle, and
// folders made only for entries from there on are removed.
// An entry that would replace a file, or whose name meets an earlier entry's
// (the same file, or a file where a folder goes), waits until every entry
// before it is done. What no name comparison can see (a name the file system
// folds with another one) shows as a failure of the earlier entry while
// later ones were being written: everything written for the later ones goes
// and the extraction goes on one by one from that entry, so its result is
// the one-by-one result. From the first name that may be a short (8.3) name
// of another entry on, the entries go one by one as well.
#include "ryxzip/extract_pool.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "ryxzip/entry_name.h"
#include "ryxzip/extract_in_order.h"
#include "ryxzip/extract_job.h"
#include "ryxzip/inflater.h"
#include "ryxzip/name_keys.h"
#include "ryxzip/ryxzip.h"
#include "win/win.h"

namespace ryxzip {
namespace {

// Measured under Wine on 15 processors (bench/run-workers.sh): ExtractAll of
// the reference payload is fastest with seven workers, within a few percent
// with six or eight, and slower again from ten on. Each worker adds at most
// its whole-entry buffers (inflater.h) and about a megabyte of thread to the
// peak memory.
constexpr uint32_t kMaxWorkers = 7;
constexpr uint32_t kNone = UINT32_MAX;

// Stack of a worker: the 64 KiB write buffer and the calls below it.
constexpr SIZE_T kWorkerStack = 256 * 1024;

std::atomic<uint32_t> g_workers{0};

// The system's slim lock and condition variables: a wait that need not
// sleep never leaves the process.
class Guard {
 public:
  explicit Guard(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~Guard() { ReleaseSRWLockExclusive(lock_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  SRWLOCK* lock_;
};

template <typename Ready>
void WaitUntil(CONDITION_VARIABLE* condition, SRWLOCK* lock, Ready ready) {
  while (!ready()) SleepConditionVariableSRW(condition, lock, INFINITE, 0);
}

class Extraction {
 public:
  Extraction(const ZIP_File& archive, const wchar_t* destination, ZIP_ProgressCallback callback,
             void* userData, ZIP_ExtractFailure* failure)
      : archive_(archive),
        destination_(destination),
        callback_(callback),
        userData_(userData),
        failure_(failure),
        count_(archive.GetEntryCount()),
        slots_(count_) {}

  // One reader per worker; false when not even two can work. Each is a
  // duplicate of the archive's own handle, never a second open: a reopen goes
  // by the file's name (Wine's ReOpenFile does), which may name another file
  // by now. The duplicates share one file pointer, so each read sets its
  // position and the workers' reads take turns.
  bool Prepare(uint32_t workers) {
    HANDLE archiveHandle = archive_.GetFile();
    for (uint32_t i = 0; i < workers; ++i) {
      HANDLE reader = INVALID_HANDLE_VALUE;
      if (!DuplicateHandle(GetCurrentProcess(), archiveHandle, GetCurrentProcess(), &reader, 0,
                           FALSE, DUPLICATE_SAME_ACCESS))
        break;
      readers_.push_back(reader);
    }
    return readers_.size() >= 2;
  }

  ~Extraction() {
    for (HANDLE reader : readers_) CloseHandle(reader);
  }

  int Run() {
    std::vector<HANDLE> threads;
    for (HANDLE reader : readers_) {
      starts_.push_back({this, reader});
    }
    for (Start& start : starts_) {
      HANDLE thread = CreateThread(nullptr, kWorkerStack, &Extraction::WorkerMain, &start,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
      if (!thread) break;
      threads.push_back(thread);
    }
    if (threads.empty())
      return ExtractInOrder(archive_, destination_, callback_, userData_, failure_);
    HandOut(static_cast<uint32_t>(threads.size()));
    for (HANDLE thread : threads) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    int result = Finish();
    // Everything before `from` is done and stays; from there on one by one.
    uint32_t from = firstFailure_ == kNone ? inOrderFrom_ : redo_ ? firstFailure_ : kNone;
    if (from == kNone) return result;
    return ExtractInOrder(archive_, destination_, callback_, userData_, failure_, from, reported_);
  }

 private:
  struct Slot {
    bool done = false;
    int result = ZIP_OK;
    DWORD error = 0;  // the Windows error a failure left
  };
  struct Job {
    uint32_t index;
    bool ordered;
    int length;
    wchar_t path[kPathCapacity];
  };
  struct Claim {
    uint32_t owner;  // the first entry that needs the folder
    std::wstring path;
  };
  struct Start {
    Extraction* self;
    HANDLE reader;
  };

  static DWORD WINAPI WorkerMain(void* parameter) {
    Start* start = static_cast<Start*>(parameter);
    start->self->Work(start->reader);
    return 0;
  }

  static bool Failed(int result) { return result != ZIP_OK; }

  // The calling thread: checks and order analysis, then the entry goes to
  // the queue; meanwhile the callback hears of each entry whose turn came.
  void HandOut(uint32_t workers) {
    const size_t room = workers * 2;
    for (uint32_t i = 0; i < count_; ++i) {
      Job job;
      job.index = i;
      int result = BuildPath(archive_.GetEntry(i), destination_, job.path, &job.length);
      {
        Guard guard(&lock_);
        // One-by-one, nothing after a failed entry is started or reported.
        if (firstFailure_ < i) break;
        if (Failed(result)) {
          slots_[i].done = true;
          slots_[i].result = result;
          NoteFailure(i);
          break;
        }
        // A name with '~' may be the short name of another entry's file or
        // folder, which no comparison of names sees before that one is made:
        // it and every entry after it go one by one, once the workers are done.
        if (std::wcschr(archive_.GetEntry(i)->wideName, L'~')) {
          inOrderFrom_ = i;
          break;
        }
      }
      if (!ReportUntilRoom(room)) break;
      Guard guard(&lock_);
      if (firstFailure_ != kNone) break;
      try {
        job.ordered = Analyse(i, job.path, job.length);
        queue_.push_back(job);
      } catch (const std::bad_alloc&) {
        slots_[i].done = true;
        slots_[i].result = ZIP_ERR_NO_MEMORY;
        NoteFailure(i);
        break;
      }
      handedOut_ = i + 1;
      WakeConditionVariable(&work_);
    }
    {
      Guard guard(&lock_);
      closed_ = true;
      WakeAllConditionVariable(&work_);
    }
    ReportRest();
  }

  // Whether the callback may hear of the next entry: every entry before it
  // succeeded. Under the lock.
  bool CanReport() const {
    return !stopped_ && reported_ < handedOut_ && settled_ >= reported_ &&
           firstFailure_ >= reported_;
  }

  // Tells the callback of the next entry, outside the lock. False when it
  // stopped the extraction there.
  bool ReportNext(uint32_t index) {
    bool goOn = true;
    if (callback_) {
      // Built again rather than kept for every entry: the same path the
      // entry was handed out with.
      wchar_t path[kPathCapacity];
      int length = 0;
      BuildPath(archive_.GetEntry(index), destination_, path, &length);
      ZIP_ExtractProgress progress{index + 1, count_, path};
      goOn = callback_(userData_, &progress);
    }
    std::vector<HANDLE> finished;
    {
      Guard guard(&lock_);
      if (!goOn) {
        Stop(index);
        return false;
      }
      reported_ = index + 1;
      CollectFinal(&finished);
      if (waitingTurns_ > 0) WakeAllConditionVariable(&turn_);
    }
    CloseFinal(finished);
    return true;
  }

  // While handing out: reports whatever may be reported until the queue has
  // room for one more entry. False when the callback stopped or an entry
  // failed, and so nothing more is handed out.
  bool ReportUntilRoom(size_t room) {
    for (;;) {
      uint32_t next;
      {
        Guard guard(&lock_);
        WaitUntil(&progress_, &lock_,
                  [&] { return CanReport() || queue_.size() < room || firstFailure_ != kNone; });
        if (!CanReport()) return firstFailure_ == kNone;
        next = reported_;
      }
      if (!ReportNext(next)) return false;
    }
  }

  // After the last entry was handed out: every entry's turn as it comes, up
  // to the first one that fails or the one the callback stops at.
  void ReportRest() {
    for (;;) {
      uint32_t next;
      {
        Guard guard(&lock_);
        WaitUntil(&progress_, &lock_, [&] {
          return CanReport() || stopped_ || reported_ >= handedOut_ || firstFailure_ < reported_;
        });
        if (!CanReport()) return;
        next = reported_;
      }
      if (!ReportNext(next)) return;
    }
  }

  // The callback stopped the extraction at this entry: nothing of it or of
  // any entry after it stays, as if it had never been written. Under the lock.
  void Stop(uint32_t index) {
    stopped_ = true;
    redo_ = false;
    if (index < firstFailure_) firstFailure_ = index;
    for (auto it = open_.lower_bound(index); it != open_.end();) {
      DeleteThrough(it->second);
      it = open_.erase(it);
    }
    WakeAllConditionVariable(&turn_);
  }

  // Files whose entries, and every entry before them, succeeded and were
  // let be written: they are final. Under the lock; closed by CloseFinal.
  void CollectFinal(std::vector<HANDLE>* finished) {
    for (auto it = open_.begin();
         it != open_.end() && it->first <= settled_ && it->first < reported_;) {
      try {
        finished->push_back(it->second);
      } catch (const std::bad_alloc&) {
        CloseHandle(it->second);
      }
      it = open_.erase(it);
    }
    closing_ += static_cast<uint32_t>(finished->size());
  }

  // Outside the lock: closing a file takes a while.
  void CloseFinal(const std::vector<HANDLE>& finished) {
    if (finished.empty()) return;
    for (HANDLE file : finished) CloseHandle(file);
    Guard guard(&lock_);
    closing_ -= static_cast<uint32_t>(finished.size());
    if (waitingTurns_ > 0) WakeAllConditionVariable(&turn_);
  }

  // Notes the entry's folders and name. True when it must wait for every
  // entry before it: its file or folder is also an earlier entry's file, or
  // an earlier entry makes a folder where it puts a file.
  bool Analyse(uint32_t index, const wchar_t* path, int length) {
    const bool isFolder = win::IsSeparator(path[length - 1]);
    const size_t ownLength =
        isFolder ? static_cast<size_t>(length - 1) : static_cast<size_t>(length);
    // Folders below the destination: from the end of the destination on.
    size_t from = destination_ ? std::wcslen(destination_) + 1 : 0;
    bool ordered = false;
    for (size_t at = from; at < ownLength; ++at) {
      if (!win::IsSeparator(path[at])) continue;
      ordered = NoteFolder(index, path, at) || ordered;
    }
    std::wstring key = FolderKey(path, ownLength);
    const uint64_t hash = KeyHash(key);
    if (fileKeys_.count(hash)) ordered = true;
    if (isFolder) {
      ordered = NoteFolder(index, path, ownLength) || ordered;
    } else {
      if (folders_.count(key)) ordered = true;
      fileKeys_.insert(hash);
    }
    return ordered;
  }

  // A folder on the way to an entry; claimed for the entry when it is not
  // there yet. True when an earlier entry wrote a file of that name.
  bool NoteFolder(uint32_t index, const wchar_t* path, size_t length) {
    std::wstring key = FolderKey(path, length);
    const bool clash = fileKeys_.count(KeyHash(key)) != 0;
    if (folders_.insert(key).second) {
      std::wstring folder(path, length);
      if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        claims_.push_back({index, folder});
    }
    return clash;
  }

  void Work(HANDLE reader) {
    EntryInflater inflater;
    for (;;) {
      Job job;
      {
        Guard guard(&lock_);
        WaitUntil(&work_, &lock_, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
        WakeConditionVariable(&progress_);
        if (firstFailure_ < job.index || (stopped_ && firstFailure_ == job.index)) {
          slots_[job.index].done = true;
          continue;
        }
        if (!job.ordered) begun_ = job.index + 1;
      }
      ZIP_WriteJob write;
      write.reader = reader;
      write.readLock = &readLock_;
      write.inflater = &inflater;
      write.tentative = !job.ordered;
      SetLastError(ERROR_SUCCESS);
      int result = job.ordered ? kWriteDeferred
                               : ExtractOne(archive_.GetEntry(job.index), job.path, job.length,
                                            RootLength(destination_), &write);
      if (result == kWriteDeferred) {
        if (!WaitForTurn(job.index)) {
          Skip(job.index);
          continue;
        }
        write.tentative = false;
        SetLastError(ERROR_SUCCESS);
        result = ExtractOne(archive_.GetEntry(job.index), job.path, job.length,
                            RootLength(destination_), &write);
      }
      Done(job.index, result, SystemErrorOf(result), write.written);
    }
  }

  // Until every entry before this one succeeded (true), or one failed.
  bool WaitForTurn(uint32_t index) {
    Guard guard(&lock_);
    ++waitingTurns_;
    // The files before it are closed too: one of them may be the file it
    // replaces. It replaces in place, so the callback must have let it be
    // written first.
    WaitUntil(&turn_, &lock_, [&] {
      return (settled_ >= index && reported_ > index && closing_ == 0) || firstFailure_ <= index;
    });
    --waitingTurns_;
    return firstFailure_ > index;
  }

  void Skip(uint32_t index) {
    Guard guard(&lock_);
    slots_[index].done = true;
  }

  // The first failing entry so far. When an entry after it was already being
  // written, that may be what made it fail (a name the file system folds with
  // its own): it is extracted once more, in order, with nothing of the later
  // ones in the way.
  void NoteFailure(uint32_t index) {
    if (index >= firstFailure_) return;
    firstFailure_ = index;
    redo_ = begun_ > index + 1;
    // Everything written past it goes (a failure is rare: under the lock).
    for (auto it = open_.upper_bound(index); it != open_.end();) {
      DeleteThrough(it->second);
      it = open_.erase(it);
    }
  }

  void Done(uint32_t index, int result, DWORD error, HANDLE written) {
    std::vector<HANDLE> finished;
    {
      Guard guard(&lock_);
      slots_[index].done = true;
      slots_[index].result = result;
      slots_[index].error = error;
      if (Failed(result)) NoteFailure(index);
      if (written != INVALID_HANDLE_VALUE) {
        if (firstFailure_ < index || ((redo_ || stopped_) && firstFailure_ == index)) {
          DeleteThrough(written);
        } else {
          try {
            open_[index] = written;
          } catch (const std::bad_alloc&) {
            // Not kept: the file is final or gone at once, and the entry fails.
            CloseHandle(written);
            slots_[index].result = ZIP_ERR_NO_MEMORY;
            NoteFailure(index);
          }
        }
      }
      while (settled_ < handedOut_ && slots_[settled_].done && !Failed(slots_[settled_].result))
        ++settled_;
      CollectFinal(&finished);
      if (waitingTurns_ > 0) WakeAllConditionVariable(&turn_);
      WakeConditionVariable(&progress_);
    }
    CloseFinal(finished);
  }

  // Removes a file this extraction created, through its own handle (so a
  // folder swapped on the way in the meantime leads nowhere else).
  static void DeleteThrough(HANDLE file) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic));
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition));
    CloseHandle(file);
  }

  int Finish() {
    // Every worker has ended: nothing is open any more but a file that is
    // final (or already deleted).
    for (auto& [index, file] : open_) CloseHandle(file);
    open_.clear();
    if (firstFailure_ == kNone) return ZIP_OK;
    // Folders made only for entries past the failed one, the deepest first.
    std::sort(claims_.begin(), claims_.end(),
              [](const Claim& a, const Claim& b) { return a.path.size() > b.path.size(); });
    for (const Claim& claim : claims_) {
      if (claim.owner > firstFailure_ || (stopped_ && claim.owner == firstFailure_))
        RemoveDirectoryW(claim.path.c_str());
    }
    if (stopped_) return ZIP_OK;
    return NoteFailed(failure_, firstFailure_, slots_[firstFailure_].result,
                      slots_[firstFailure_].error);
  }

  // Who may touch what: the fields up to starts_ need no lock; lock_ guards
  // every field declared after it. A worker's own Job (its copy from
  // queue_), ZIP_WriteJob, inflater and reader are its alone. Once Run has
  // waited for every worker to end, the calling thread is alone: Finish and
  // the rest of Run read the fields that lock_ guards without it.

  // Set by the constructor and never changed: every thread reads them
  // without a lock.
  const ZIP_File& archive_;
  const wchar_t* destination_;
  ZIP_ProgressCallback callback_;
  void* userData_;
  ZIP_ExtractFailure* failure_;
  const uint32_t count_;

  // The calling thread's alone. Analyse fills the first three while it holds
  // lock_, but not because of it: no worker ever looks at them.
  std::unordered_set<uint64_t> fileKeys_;
  std::unordered_set<std::wstring> folders_;
  std::vector<Claim> claims_;
  std::vector<HANDLE> readers_;

  // Filled by Run before the first worker starts and not changed after: a
  // worker reads its own Start without a lock.
  std::vector<Start> starts_;

  // readLock_ guards no field: it guards the file pointer that every
  // worker's duplicate of the archive's handle shares, held around each seek
  // and read (ReadData's refill, EntryInflater::Inflate). lock_ guards every
  // field below, and the three condition variables are waited on with it.
  // The two are never held together (an entry's data is read only outside
  // lock_, and nothing is taken under readLock_), so they have no order.
  // Nothing slow runs under lock_: the callback, an entry's reads and writes
  // and the closing of final files happen outside it (closing_ counts the
  // files being closed); only the deletion of files past a failure, which
  // is rare, is done under it.
  SRWLOCK readLock_ = SRWLOCK_INIT;  // one worker at a time seeks and reads the archive
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT;  // a job queued, or no more to come
  // For the calling thread: room in the queue, an entry done or failed.
  CONDITION_VARIABLE progress_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE turn_ = CONDITION_VARIABLE_INIT;  // entries settled, or one failed
  uint32_t waitingTurns_ = 0;
  uint32_t closing_ = 0;  // final files being closed outside the lock
  std::deque<Job> queue_;
  std::vector<Slot> slots_;
  std::map<uint32_t, HANDLE> open_;  // written, not yet final
  uint32_t handedOut_ = 0;
  uint32_t settled_ = 0;  // entries [0, settled_) all succeeded
  uint32_t firstFailure_ = kNone;
  uint32_t begun_ = 0;            // one past the last entry a worker began to write on its own
  bool redo_ = false;             // the first failure is tried again, in order, with the rest
  uint32_t inOrderFrom_ = kNone;  // where the hand-out stopped for one by one
  uint32_t reported_ = 0;         // entries the callback let be written
  bool stopped_ = false;          // the callback stopped at firstFailure_
  bool closed_ = false;
};

}  // namespace

void SetExtractionWorkers(uint32_t count) { g_workers = count; }

uint32_t ExtractionWorkers() {
  if (uint32_t chosen = g_workers) return chosen;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  uint32_t processors = system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
  return processors < kMaxWorkers ? processors : kMaxWorkers;
}

int ZIP_File::ExtractAll(const wchar_t* destination, ZIP_ProgressCallback callback,
                         void* userData) const {
  return ExtractAll(destination, callback, userData, nullptr);
}

int ZIP_File::ExtractAll(const wchar_t* destination, ZIP_ProgressCallback callback, void* userData,
                         ZIP_ExtractFailure* failure) const {
  if (failure) *failure = {};
  if (destination && !CreateDirectoryPath(destination)) {
    return NoteFailed(failure, ZIP_ExtractFailure::kDestination, ZIP_ERR_FAIL, GetLastError());
  }
  uint32_t count = GetEntryCount();
  uint32_t workers = ExtractionWorkers();
  if (workers > count) workers = count;
  if (workers >= 2) {
    Extraction extraction(*this, destination, callback, userData, failure);
    if (extraction.Prepare(workers)) return extraction.Run();
  }
  return ExtractInOrder(*this, destination, callback, userData, failure);
}

}  // namespace ryxzip
