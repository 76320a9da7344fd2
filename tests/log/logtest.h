// Shared pieces of the log tests: private folders, file contents, and the
// comparison of a whole log file with its expected text.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace logtest {

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Ends with a backslash.
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + name; }

 private:
  support::ScratchDir scratch_;
  std::wstring path_;
};

bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);

// Compares a log text with a pattern in which "{TIME}" stands for a 24-hour
// time and "{DATETIME}" for a short date, a space and such a time; every
// other character must match exactly.
::testing::AssertionResult MatchesLog(const std::string& actual, const std::string& pattern);

// The session frame as the log writes it, with "{DATETIME}" and "{TIME}"
// for the clock.
std::string MainHeader(const std::string& source, const std::string& version);
std::string VerboseHeader(const std::string& source, const std::string& version,
                          const std::string& stubVersion);
std::string Footer(int returnCode);

}  // namespace logtest
