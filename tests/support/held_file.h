// A file held by another process as a reader would hold it: the writers'
// turn byte of a log locked, the whole file locked for reading, or the file
// just open sharing reading and writing (the log_locker program).
#pragma once

#include <windows.h>

#include <string>

namespace support {

class HeldFile {
 public:
  // form: "turn", "turnshared", "whole" or "open" (see log_locker.cpp).
  // Returns once the helper holds the file, or has failed to.
  HeldFile(const std::wstring& path, const wchar_t* form);
  // Lets go and waits for the helper's end.
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // True once the helper holds the file.
  bool Held() const { return held_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  bool held_ = false;
};

}  // namespace support
