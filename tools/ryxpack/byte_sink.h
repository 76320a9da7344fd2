// Where a package is written: memory or a file. Headers are patched once an
// entry's sizes and CRC are known, so a sink can write back at an offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ryxpack/platform.h"
#include "ryxpack/ryxpack.h"

namespace ryxpack {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* data, size_t length) = 0;
  virtual bool PatchAt(uint64_t offset, const void* data, size_t length) = 0;
  virtual uint64_t Position() const = 0;
  virtual bool Finish() { return true; }
};

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(Bytes* out) : out_(out) { out_->clear(); }
  bool Write(const void* data, size_t length) override;
  bool PatchAt(uint64_t offset, const void* data, size_t length) override;
  uint64_t Position() const override { return out_->size(); }

 private:
  Bytes* out_;
};

// Buffered file output; a patch that falls inside the buffer costs no I/O,
// which keeps packages of many small files quick to write.
class FileSink : public ByteSink {
 public:
  FileSink() = default;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool Create(const wchar_t* path);
  bool Write(const void* data, size_t length) override;
  bool PatchAt(uint64_t offset, const void* data, size_t length) override;
  uint64_t Position() const override { return flushed_ + pending_.size(); }
  bool Finish() override;

 private:
  bool Flush();

  platform::OutputFile file_;
  Bytes pending_;
  uint64_t flushed_ = 0;
  bool failed_ = false;
};

}  // namespace ryxpack
