// Fixtures of the run's end-to-end tests: packages built around the
// recording setup utility, runs of the real stub, its reports and logs.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"

namespace runtest {

using Lines = std::vector<std::string>;

// A package file name unique to this process: "run-TAG-PID-N.exe".
std::wstring UniquePackageName(const std::wstring& tag);

struct PackageRecipe {
  std::wstring tag;                    // part of the unique package file name
  std::wstring fileName;               // the whole file name instead (UniquePackageName)
  std::wstring stub = L"ryxstub.exe";  // or L"ryxstub_probeseam.exe"
  std::string command = "setup.exe";   // empty: the definition names none
  std::optional<std::string> params;   // command_params
  std::string definitionVersion = "2.0.1.0";
  bool definitionByName = false;  // entry named after the package file
  std::string expectedPath = "driver:ryxtest";
  std::string swKeyName;  // default: the package file name + ".sys"
  std::string dataXml;    // ryx_data.xml; empty: none
  bool withSetup = true;  // the recorder as "setup.exe"
  std::vector<ryxpack::PackEntry> extra;
};

struct Package {
  std::wstring path;      // full path of the package file
  std::wstring fileName;  // its file name ("run-tag-123.exe")
  std::string definitionEntry;
  std::string fileNameA;  // the definition's filename text
};

// Builds the package in dir; its name is unique to this process and tag.
Package BuildPackage(const e2e::ScratchDir& dir, const PackageRecipe& spec);

// A run of a package. Report: what the recorder wrote (empty when it did not
// run). The process's environment gets RYX_SETUP_REPORT and `env`.
struct RunOutcome {
  DWORD exitCode = 0xFFFF;
  bool ended = false;
  std::string report;
};
RunOutcome RunPackage(const e2e::ScratchDir& dir, const Package& package, const std::wstring& args,
                      std::vector<std::wstring> env = {}, const std::wstring& workDir = L"");

// One recorded value ("cmdline", "cwd", "config"); empty when absent.
std::string ReportValue(const std::string& report, const std::string& key);
// The utility's arguments after its program path, as it split its line.
Lines ReportArgs(const std::string& report);
// The environment variable as the utility saw it.
std::string ReportEnv(const std::string& report, const std::string& name);

// The log folder (C:\ryxsystem\log\), the verbose log of a package, and the
// last session of a package in the shared main log (from its header to the
// end of the file: only reliable in tests that run alone).
std::wstring LogFolder();
std::wstring VerboseLogPath(const Package& package);
std::string ReadVerboseLog(const Package& package);
std::string MainLogSession(const Package& package);
bool MainLogMentions(const Package& package);

// Line-by-line comparison. Expected lines are literal apart from these
// placeholders: {T} the located prefix "[time]::stub[line] ", {TIME} a
// time, {DATE} a date, and the keys of `values` (e.g. {W}, {PKG}).
// Returns an empty text when equal, else a description of the first
// difference.
std::string CompareLog(const std::string& actual, const std::vector<std::string>& expected,
                       const std::map<std::string, std::string>& values);

// The header and footer lines of both logs, for building expectations.
std::vector<std::string> MainHeader();
std::vector<std::string> VerboseHeader();
std::vector<std::string> Footer(int value);

using support::Narrow;  // ANSI code page
std::wstring Wide(const std::string& text);
bool Exists(const std::wstring& path);
std::string Hex(const std::string& bytes);
ryxpack::Bytes BytesOf(const std::string& text);

}  // namespace runtest
