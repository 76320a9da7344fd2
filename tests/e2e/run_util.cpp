/*
 * Builds a package around a stub, runs it, and turns what it leaves behind into text that a test
 * can compare. BuildPackage comes first; its Package goes to RunPackage, which returns the exit
 * code and the setup utility's report, and the Report functions pick lines from that. The log
 * readers find their text through the same Package, and CompareLog checks text against templates
 * such as MainHeader and Footer. One counter for the whole process keeps generated package and
 * report names apart. Build and run errors are recorded as test failures, but the functions still
 * return, so callers carry on.
 */
#include "e2e/run_util.h"

#include <atomic>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "uidriver/uidriver.h"

namespace runtest {

namespace {

std::atomic<int> counter{0};

// Texts from the spec go in as they are, so characters special to XML must already be escaped
// there.
std::string DefinitionXml(const PackageRecipe& spec, const std::string& fileName) {
  std::string key = spec.swKeyName.empty() ? fileName + ".sys" : spec.swKeyName;
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ryx_package version=\"" +
                    spec.definitionVersion + "\">\r\n  <filename>" + fileName +
                    "</filename>\r\n  <name><name_xlate lang=\"en\">Ryx test " + fileName +
                    "</name_xlate></name>\r\n  <version value=\"1.0.0.0\"/>\r\n";
  // Without a command the installation block is left out, and params are then ignored. Params that
  // are set but empty still give an empty command_params element, which differs from having none.
  if (!spec.command.empty()) {
    xml += "  <installation><install><command>" + spec.command + "</command>";
    if (spec.params) xml += "<command_params>" + *spec.params + "</command_params>";
    xml += "</install></installation>\r\n";
  }
  xml += "  <sw_keys><sw_keys_and><sw_key name=\"" + key + "\"><sw_key_expectedpath>" +
         spec.expectedPath + "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>\r\n";
  xml += "</ryx_package>\r\n";
  return xml;
}

// Keeps what follows the last line break, even if empty: "a\r\n" gives "a" and "", and empty text
// gives one empty line. The templates count on this, see Footer.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

// Makes text match itself in a regular expression: "a.exe" becomes "a\.exe", so the dot no longer
// matches any character.
std::string Escape(const std::string& literal) {
  static const std::string kSpecial = "\\^$.|?*+()[]{}";
  std::string out;
  for (char c : literal) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Turns a template line into a regular expression. The keys in values include their braces: with
// {PKG} set to "a.exe", "Source: {PKG}" becomes "Source: a\.exe". A brace that starts no known key
// is matched as plain text.
std::string PatternOf(const std::string& line, const std::map<std::string, std::string>& values) {
  static const std::map<std::string, std::string> kFixed = {
      {"{T}", R"(\[[0-9]{1,2}:[0-9]{2}:[0-9]{2}\]::stub\[[0-9]+\] )"},
      {"{TIME}", R"([0-9]{1,2}:[0-9]{2}:[0-9]{2})"},
      {"{DATE}", R"([0-9]{1,4}/[0-9]{1,2}/[0-9]{1,4})"},
  };
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    bool replaced = false;
    if (line[i] == '{') {
      // The fixed table is searched first, so a caller cannot redefine {T}, {TIME} or {DATE}.
      for (const auto* table : {&kFixed, &values}) {
        for (const auto& [key, value] : *table) {
          if (line.compare(i, key.size(), key) == 0) {
            // Fixed entries are patterns already and go in raw; a caller's value is plain text and
            // must be escaped.
            out += table == &kFixed ? value : Escape(value);
            // Moves past the placeholder in the template, so inserted text is not searched for
            // placeholders again.
            i += key.size();
            replaced = true;
            break;
          }
        }
        if (replaced) break;
      }
    }
    if (!replaced) out += Escape(std::string(1, line[i++]));
  }
  return out;
}

}  // namespace

std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar fails for a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  // The first call just measures. As the length is given, no null is counted and the result needs
  // no trimming.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// True for folders as well as files.
bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes from 0x80 up do not give a negative index: 0xAF gives "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

ryxpack::Bytes BytesOf(const std::string& text) { return ryxpack::Bytes(text.begin(), text.end()); }

// The process id separates test programs running at the same time, the counter separates packages
// within one: run-reg-1234-0.exe, then run-reg-1234-1.exe.
std::wstring UniquePackageName(const std::wstring& tag) {
  return L"run-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++) + L".exe";
}

// With definitionByName the last four characters of the file name are replaced, so
// run-reg-1234-0.exe holds run-reg-1234-0.xml. A file name given in the spec therefore needs a
// three-letter extension.
Package BuildPackage(const e2e::ScratchDir& dir, const PackageRecipe& spec) {
  Package package;
  package.fileName = spec.fileName.empty() ? UniquePackageName(spec.tag) : spec.fileName;
  package.path = dir.File(package.fileName);
  package.fileNameA = Narrow(package.fileName);
  package.definitionEntry = spec.definitionByName
                                ? package.fileNameA.substr(0, package.fileNameA.size() - 4) + ".xml"
                                : "component.xml";

  std::vector<ryxpack::PackEntry> entries;
  ryxpack::PackEntry definition;
  definition.name = package.definitionEntry;
  definition.data = BytesOf(DefinitionXml(spec, package.fileNameA));
  entries.push_back(definition);
  if (!spec.dataXml.empty()) {
    ryxpack::PackEntry data;
    data.name = "ryx_data.xml";
    data.data = BytesOf(spec.dataXml);
    entries.push_back(data);
  }
  if (spec.withSetup) {
    ryxpack::PackEntry setup;
    setup.name = "setup.exe";
    // This entry is read from a program beside the test, while the XML entries above carry their
    // bytes in memory.
    setup.source = support::SiblingProgram(L"ryx_setuprec.exe");
    entries.push_back(setup);
  }
  for (const ryxpack::PackEntry& e : spec.extra) entries.push_back(e);

  ryxpack::PackOptions options;
  options.stubPath = support::SiblingProgram(spec.stub.c_str());
  std::string error;
  if (!ryxpack::BuildPackageFile(entries, options, package.path.c_str(), nullptr, &error)) {
    // The package is returned all the same, so a later start of it may fail too.
    ADD_FAILURE() << "package not built: " << error;
  }
  return package;
}

RunOutcome RunPackage(const e2e::ScratchDir& dir, const Package& package, const std::wstring& args,
                      std::vector<std::wstring> env, const std::wstring& workDir) {
  // A name of its own for each run, so a second run in the same folder cannot pick up the first
  // one's report.
  const std::wstring report = dir.File(L"report-" + std::to_wstring(counter++) + L".txt");
  env.push_back(L"RYX_SETUP_REPORT=" + report);
  RunOutcome outcome;
  uidriver::Process stub;
  if (!stub.Start(package.path, args, workDir.empty() ? dir.Path() : workDir, env)) {
    ADD_FAILURE() << "stub not started";
    return outcome;
  }
  outcome.ended = stub.Wait(180000, outcome.exitCode);
  if (!outcome.ended) {
    stub.Kill();
    ADD_FAILURE() << "stub did not end";
  }
  // The result is ignored: whether the setup utility had to run is for the test to judge from the
  // report.
  e2e::ReadWholeFile(report, outcome.report);
  return outcome;
}

// Takes the first line that starts with the key and '=', so "arg" does not match a line "args=1".
// A missing key and an empty value both give empty text.
std::string ReportValue(const std::string& report, const std::string& key) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// Keeps the order of the report and stops at the line "end"; later lines are not looked at.
Lines ReportArgs(const std::string& report) {
  std::istringstream in(report);
  std::string line;
  Lines args;
  while (std::getline(in, line) && line != "end") {
    if (line.compare(0, 4, "arg=") == 0) args.push_back(line.substr(4));
  }
  return args;
}

std::string ReportEnv(const std::string& report, const std::string& name) {
  std::istringstream in(report);
  std::string line;
  const std::string prefix = "env=" + name + "=";
  while (std::getline(in, line)) {
    // Ignores case, as Windows does for variable names: asking for "PATH" also finds "env=Path=".
    if (_strnicmp(line.c_str(), prefix.c_str(), prefix.size()) == 0)
      return line.substr(prefix.size());
  }
  return {};
}

std::wstring LogFolder() {
  wchar_t drive[MAX_PATH] = {};
  GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH);
  return std::wstring(drive) + L"\\ryxsystem\\log\\";
}

// Named after the package, so unique package names also keep the verbose logs apart.
std::wstring VerboseLogPath(const Package& package) {
  return LogFolder() + package.fileName + L".log";
}

std::string ReadVerboseLog(const Package& package) {
  std::string text;
  e2e::ReadWholeFile(VerboseLogPath(package), text);
  return text;
}

// The main log is shared, so this looks for the last Source line of this package and then back to
// the nearest line of 75 '=' that opens the session. The text runs to the end of the file and may
// include later sessions of other packages.
std::string MainLogSession(const Package& package) {
  std::string text;
  e2e::ReadWholeFile(LogFolder() + L"ryxsetup.log", text);
  // The leading line break is also the end of the '=' line above it; the two searches may overlap
  // there.
  const std::string marker = "\r\nSource:          " + package.fileNameA + "\r\n";
  size_t at = text.rfind(marker);
  if (at == std::string::npos) return {};
  size_t start = text.rfind(std::string(75, '=') + "\r\n", at);
  return start == std::string::npos ? std::string() : text.substr(start);
}

// Searches the whole log, so an answer about one run needs a package name that no earlier run
// used.
bool MainLogMentions(const Package& package) {
  std::string text;
  e2e::ReadWholeFile(LogFolder() + L"ryxsetup.log", text);
  return text.find(package.fileNameA) != std::string::npos;
}

std::string CompareLog(const std::string& actual, const std::vector<std::string>& expected,
                       const std::map<std::string, std::string>& values) {
  std::vector<std::string> lines = SplitLines(actual);
  for (size_t i = 0; i < expected.size() || i < lines.size(); ++i) {
    const std::string want = i < expected.size() ? expected[i] : "<end>";
    const std::string got = i < lines.size() ? lines[i] : "<end>";
    // The length checks come first, so the "<end>" filler is never used as a pattern. regex_match
    // must cover the whole line, not a part of it.
    if (i >= expected.size() || i >= lines.size() ||
        !std::regex_match(got, std::regex(PatternOf(want, values)))) {
      return "line " + std::to_string(i + 1) + ":\n  expected: " + want + "\n  actual:   " + got;
    }
  }
  return {};
}

// {PKG} is not a fixed placeholder, so the caller has to pass it in the values given to
// CompareLog.
std::vector<std::string> MainHeader() {
  return {std::string(75, '='),
          "Source:          {PKG}",
          "Version:         3.4.0.0",
          "Log Date:        {DATE} {TIME}",
          "",
          "Log Session Start...",
          ""};
}

std::vector<std::string> VerboseHeader() {
  return {std::string(75, '='),
          "Source:          {PKG}",
          "Version:         3.4.0.0",
          "Stub Version:    3.4.0.0",
          "Log Date:        {DATE} {TIME}",
          "",
          "Verbose Log Session Start ...",
          ""};
}

// The two empty lines at the end stand for a log that closes with the '=' line, its line break and
// one more: SplitLines turns that into "" and "".
std::vector<std::string> Footer(int value) {
  return {"",
          "",
          "Log Session End. [{TIME}]",
          "Return Code (" + std::to_string(value) + ")",
          std::string(75, '='),
          "",
          ""};
}

}  // namespace runtest
