// Shared helpers of the end-to-end tests: scratch folders, whole files and
// captured runs (the built programs' paths are support::SiblingProgram).
#pragma once

#include <windows.h>

#include <string>

#include "support/support.h"

namespace e2e {

using support::ScratchDir;

bool ReadWholeFile(const std::wstring& path, std::string& out);

// Runs `exe` with the argument text `args`, its standard output and error
// going into `outputFile` (kept for looking at), and waits up to `timeoutMs`
// (then ends it). The output comes back as written.
struct CapturedRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};
CapturedRun RunCapturing(const std::wstring& exe, const std::wstring& args, const std::wstring& outputFile,
                         DWORD timeoutMs = 60000);
bool WriteWholeFile(const std::wstring& path, const std::string& data);

}  // namespace e2e
