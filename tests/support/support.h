// What every test folder shares: scratch folders and removing a scratch tree
// without ever entering a link inside it, the programs built beside the
// test, and the ANSI form of a wide text.
#pragma once

#include <cstddef>
#include <string>

namespace support {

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

// Deletes the folder and everything in it. A junction or symbolic link
// inside is removed as a link; what it points at is never entered or
// changed. A trailing backslash on the folder is allowed.
void RemoveTree(const std::wstring& folder);

// How many files and folders the folder holds directly (0 when it is not
// there).
size_t CountEntries(const std::wstring& folder);

// The folder of the running test program, where every built program lies
// (no trailing backslash).
std::wstring ProgramFolder();
// A program beside the running test ("ryxstub.exe", "log_writer.exe").
std::wstring SiblingProgram(const wchar_t* name);

// The whole file (false when it cannot be opened or read whole).
bool ReadWholeFile(const std::wstring& path, std::string& out);
// The whole file, or "<missing>" when it cannot be read: for comparing what a
// file holds in one expectation.
std::string ReadText(const std::wstring& path);

// The text in the ANSI code page, as the log files hold it.
std::string Narrow(const std::wstring& text);

// A stand-in program image of `size` bytes (at least 512): MZ and PE headers
// of a 32-bit Windows GUI program, as ryxpack build checks them, and a
// pattern after them; it does not run.
std::string GuiImageStandIn(size_t size = 1536);

}  // namespace support
