/*
 * Appends package bytes to memory or to a file and lets earlier bytes be overwritten by offset.
 * The file sink gathers small writes in a buffer of 1 MiB; flushed_ counts the bytes before that
 * buffer, which decides whether a patch goes to memory or to disk. After one failed file write or
 * seek it refuses further work.
 */
#include "ryxpack/byte_sink.h"

#include <cstring>

namespace ryxpack {
namespace {

constexpr size_t kFileBuffer = 1 << 20;

}  // namespace

bool MemorySink::Write(const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  out_->insert(out_->end(), bytes, bytes + length);
  return true;
}

bool MemorySink::PatchAt(uint64_t offset, const void* data, size_t length) {
  // Written as a subtraction so that a huge length cannot wrap: with 100 bytes, offset 90 and
  // length 20, 20 exceeds the 10 left.
  if (offset > out_->size() || length > out_->size() - offset) return false;
  std::memcpy(out_->data() + offset, data, length);
  return true;
}

bool FileSink::Create(const wchar_t* path) {
  pending_.reserve(kFileBuffer);
  return file_.Create(path);
}

bool FileSink::Flush() {
  if (failed_) return false;
  if (!pending_.empty() && !file_.Write(pending_.data(), pending_.size())) failed_ = true;
  flushed_ += pending_.size();
  pending_.clear();
  return !failed_;
}

bool FileSink::Write(const void* data, size_t length) {
  if (failed_) return false;
  if (pending_.size() + length > kFileBuffer && !Flush()) return false;
  if (length >= kFileBuffer) {
    if (!file_.Write(data, length)) failed_ = true;
    flushed_ += length;
    return !failed_;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  pending_.insert(pending_.end(), bytes, bytes + length);
  return true;
}

bool FileSink::PatchAt(uint64_t offset, const void* data, size_t length) {
  if (failed_) return false;
  if (offset >= flushed_) {
    if (offset - flushed_ + length > pending_.size()) return false;
    std::memcpy(pending_.data() + (offset - flushed_), data, length);
    return true;
  }
  if (offset + length > flushed_) {
    // Straddles the flushed part and the buffer: write the buffer out first.
    if (!Flush()) return false;
  }
  // The second seek returns to the end of the flushed data, where the next buffer must go.
  if (!file_.Seek(offset) || !file_.Write(data, length) || !file_.Seek(flushed_)) {
    failed_ = true;
  }
  return !failed_;
}

bool FileSink::Finish() {
  bool ok = Flush();
  if (!file_.Close()) ok = false;
  return ok;
}

}  // namespace ryxpack
