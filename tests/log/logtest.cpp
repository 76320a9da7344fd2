/*
 * Checks a whole log text against a pattern whose clock fields may vary, and supplies the file
 * helpers and expected session texts the tests feed into it. MatchesLog walks both texts in step:
 * a placeholder hands the current position to Time or DateTime, which move it past what they
 * accept, and other bytes are compared one by one. The header and footer builders return patterns,
 * not finished text, so their results belong on the pattern side of that comparison.
 */
#include "logtest.h"

#include "support/support.h"

#include <cctype>
#include <cstdio>

namespace logtest {

namespace {

// Digits at pos, at least min and at most max of them.
bool Digits(const std::string& s, size_t& pos, size_t min, size_t max) {
  // The position stays past the digits taken even on failure, so callers that report an error must
  // save the start themselves.
  size_t start = pos;
  while (pos < s.size() && pos - start < max && std::isdigit(static_cast<unsigned char>(s[pos])))
    ++pos;
  return pos - start >= min;
}

// For "15:04:05" the hour takes "15", then two rounds each take a colon and exactly two digits.
// "24:00:00" fails on the hour limit.
bool Time(const std::string& s, size_t& pos) {
  size_t start = pos;
  if (!Digits(s, pos, 1, 2)) return false;
  if (std::stoi(s.substr(start, pos - start)) > 23) return false;
  for (int i = 0; i < 2; ++i) {
    if (pos >= s.size() || s[pos] != ':') return false;
    ++pos;
    if (!Digits(s, pos, 2, 2)) return false;
  }
  return true;
}

bool DateTime(const std::string& s, size_t& pos) {
  // The short date of the system locale: three numbers with separators.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= s.size() || (s[pos] != '/' && s[pos] != '.' && s[pos] != '-')) return false;
      ++pos;
    }
    if (!Digits(s, pos, 1, 4)) return false;
  }
  if (pos >= s.size() || s[pos] != ' ') return false;
  ++pos;
  return Time(s, pos);
}

// Shows at most 60 bytes from pos, with line ends spelled out so that a CR/LF difference is
// readable; a pos at the end gives an empty text.
std::string Visible(const std::string& s, size_t pos) {
  std::string out;
  for (size_t i = pos; i < s.size() && i < pos + 60; ++i) {
    char c = s[i];
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

// path_ is built from scratch_, so scratch_ must stay declared first in the class.
TempFolder::TempFolder() : scratch_(L"log"), path_(scratch_.Path() + L"\\") {}

bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // The invalid value has all bits set, so without the first test a missing path would count as a
  // folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadBytes(const std::wstring& path) {
  // Sharing writing lets the log be read while another handle still has it open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // A failed assertion returns from this function only; the calling test goes on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

::testing::AssertionResult MatchesLog(const std::string& actual, const std::string& pattern) {
  static const std::string kTime = "{TIME}";
  static const std::string kDateTime = "{DATETIME}";
  size_t a = 0;
  size_t p = 0;
  while (p < pattern.size()) {
    // Time and DateTime may advance before they fail, so the message needs the positions from
    // before the step.
    size_t at = a;
    size_t from = p;
    bool ok;
    if (pattern.compare(p, kTime.size(), kTime) == 0) {
      ok = Time(actual, a);
      p += kTime.size();
    } else if (pattern.compare(p, kDateTime.size(), kDateTime) == 0) {
      ok = DateTime(actual, a);
      p += kDateTime.size();
    } else {
      ok = a < actual.size() && actual[a] == pattern[p];
      ++a;
      ++p;
    }
    if (!ok)
      return ::testing::AssertionFailure()
             << "log differs at byte " << at << ":\n  actual:   \"" << Visible(actual, at)
             << "\"\n  expected: \"" << Visible(pattern, from) << "\"";
  }
  // The pattern is used up here; without this check, anything appended to the log would pass.
  if (a != actual.size())
    return ::testing::AssertionFailure() << "log has " << actual.size() - a << " extra bytes at "
                                         << a << ": \"" << Visible(actual, a) << "\"";
  return ::testing::AssertionSuccess();
}

namespace {
const std::string kRule(75, '=');
}  // namespace

std::string MainHeader(const std::string& source, const std::string& version) {
  return kRule + "\r\nSource:          " + source + "\r\nVersion:         " + version +
         "\r\nLog Date:        {DATETIME}\r\n\r\nLog Session Start...\r\n\r\n";
}

std::string VerboseHeader(const std::string& source, const std::string& version,
                          const std::string& stubVersion) {
  return kRule + "\r\nSource:          " + source + "\r\nVersion:         " + version +
         "\r\nStub Version:    " + stubVersion +
         "\r\nLog Date:        {DATETIME}\r\n\r\nVerbose Log Session Start ...\r\n\r\n";
}

std::string Footer(int returnCode) {
  return "\r\n\r\nLog Session End. [{TIME}]\r\nReturn Code (" + std::to_string(returnCode) +
         ")\r\n" + kRule + "\r\n\r\n";
}

}  // namespace logtest
