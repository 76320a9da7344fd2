// Shared helpers of the end-to-end tests: scratch folders, whole files and
// captured runs (the built programs' paths are support::SiblingProgram).
#pragma once

#include <windows.h>

#include <string>

#include "support/support.h"

namespace e2e {

using support::ReadWholeFile;
using support::ScratchDir;

// Runs `exe` with the argument text `args`, its standard output and error
// going into `outputFile` (kept for looking at), and waits up to `timeoutMs`
// (then ends it). The output comes back as written.
struct CapturedRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};
CapturedRun RunCapturing(const std::wstring& exe, const std::wstring& args,
                         const std::wstring& outputFile, DWORD timeoutMs = 60000);
bool WriteWholeFile(const std::wstring& path, const std::string& data);

// A symbolic link made on the host with "ln -s", which Wine shows as a
// reparse point (Wine's CreateSymbolicLinkW makes none); removed again, link
// only, by the destructor. Declare it after the folder that holds it.
class HostLink {
 public:
  HostLink(const std::wstring& link, const std::wstring& target);
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;
  // True once the link is there as a reparse point.
  bool Made() const { return made_; }

 private:
  std::wstring link_;
  bool made_ = false;
};

}  // namespace e2e
