#include "ryxpack/byte_sink.h"

#include <cstring>

namespace ryxpack {
namespace {

constexpr size_t kFileBuffer = 1 << 20;

bool WriteAll(HANDLE file, const unsigned char* data, size_t length) {
  while (length > 0) {
    DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
    data += chunk;
    length -= chunk;
  }
  return true;
}

bool SeekTo(HANDLE file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool MemorySink::Write(const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  out_->insert(out_->end(), bytes, bytes + length);
  return true;
}

bool MemorySink::PatchAt(uint64_t offset, const void* data, size_t length) {
  if (offset > out_->size() || length > out_->size() - offset) return false;
  std::memcpy(out_->data() + offset, data, length);
  return true;
}

FileSink::~FileSink() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool FileSink::Create(const wchar_t* path) {
  file_ =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  pending_.reserve(kFileBuffer);
  return file_ != INVALID_HANDLE_VALUE;
}

bool FileSink::Flush() {
  if (failed_) return false;
  if (!pending_.empty() && !WriteAll(file_, pending_.data(), pending_.size())) failed_ = true;
  flushed_ += pending_.size();
  pending_.clear();
  return !failed_;
}

bool FileSink::Write(const void* data, size_t length) {
  if (failed_) return false;
  if (pending_.size() + length > kFileBuffer && !Flush()) return false;
  if (length >= kFileBuffer) {
    if (!WriteAll(file_, static_cast<const unsigned char*>(data), length)) failed_ = true;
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
  if (!SeekTo(file_, offset) || !WriteAll(file_, static_cast<const unsigned char*>(data), length) ||
      !SeekTo(file_, flushed_)) {
    failed_ = true;
  }
  return !failed_;
}

bool FileSink::Finish() {
  bool ok = Flush();
  if (file_ != INVALID_HANDLE_VALUE && !CloseHandle(file_)) ok = false;
  file_ = INVALID_HANDLE_VALUE;
  return ok;
}

}  // namespace ryxpack
