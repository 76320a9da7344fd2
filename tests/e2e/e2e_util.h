// Shared helpers of the end-to-end tests: paths of the built programs and
// scratch folders.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

// The folder that holds the test program and every other built program.
std::wstring BinDir();
// Path of a built program beside the test ("ryxstub.exe", "ryxpack.exe", ...).
std::wstring Program(const wchar_t* name);
// A fresh, empty folder under the temporary folder (or under `parent`, a
// folder path ending with a backslash); removed by the destructor.
class ScratchDir {
 public:
  explicit ScratchDir(const wchar_t* tag, const wchar_t* parent = nullptr);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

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
