#include "stub/options.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <memory>
#include <new>

#include "stub/config_file.h"
#include "win/win.h"

namespace {

bool Is(const wchar_t* token, const wchar_t* option) { return _wcsicmp(token, option) == 0; }

bool IsAnyOf(const wchar_t* token, std::initializer_list<const wchar_t*> options) {
  for (const wchar_t* o : options) {
    if (Is(token, o)) return true;
  }
  return false;
}

bool HasPrefix(const wchar_t* token, const wchar_t* prefix) {
  return _wcsnicmp(token, prefix, wcslen(prefix)) == 0;
}

// Copies a path value; a value that does not fit leaves the field empty.
void StorePath(wchar_t (&field)[kOptionPathChars], const wchar_t* value) {
  if (wcslen(value) < kOptionPathChars) {
    wcscpy_s(field, value);
  } else {
    field[0] = L'\0';
  }
}

}  // namespace

void ParseCommandLine(const wchar_t* commandLine, RunOptions& o) {
  // The splitter reads its first token by the rules for a program path
  // (no escapes; a quote inside it does not group), so a quoted first option
  // such as /extract:"C:\My Folder" would be torn apart. A stand-in program
  // token in front lets every real argument be split by the argument rules;
  // it is skipped below and, like the program path, matches no option.
  // This runs before the run and its catch of an exhausted memory: a line
  // that cannot be held is treated like one the splitter cannot split.
  const wchar_t* given = commandLine ? commandLine : L"";
  const size_t length = wcslen(given);
  std::unique_ptr<wchar_t[]> line(new (std::nothrow) wchar_t[length + 3]);
  if (!line) return;
  wmemcpy(line.get(), L"p ", 2);
  wmemcpy(line.get() + 2, given, length + 1);
  int count = 0;
  LPWSTR* tokens = CommandLineToArgvW(line.get(), &count);
  if (!tokens) return;
  win::LocalMemory owned(tokens);

  for (int i = 1; i < count; ++i) {
    const wchar_t* t = tokens[i];
    // A value-taking option reads the next token without consuming it.
    const wchar_t* next = i + 1 < count ? tokens[i + 1] : nullptr;

    if (IsAnyOf(t, {L"/s", L"/silent"})) o.silent = true;
    if (IsAnyOf(t, {L"/?", L"-?", L"/h", L"-h", L"/help", L"-help", L"--help"})) o.help = true;
    if (HasPrefix(t, L"/extract:")) {
      StorePath(o.extractDir, t + 9);
      o.extractOnly = true;
    }
    if (HasPrefix(t, L"/instpath:")) {
      StorePath(o.instPath, t + 10);
      o.useInstPath = true;
    }
    if (Is(t, L"/noprompt")) o.noPrompt = true;
    if (Is(t, L"/dosretcode")) {
      o.dosRetCode = true;
      o.msiRetCode = false;
    }
    if (Is(t, L"/msiretcode")) o.msiRetCode = true;
    if (IsAnyOf(t, {L"/dryrun", L"-dryrun", L"--dryrun"})) o.dryRun = true;
    if (IsAnyOf(t, {L"/tpmbypass", L"/ignore_tpm"})) o.tpmBypass = true;
    if (Is(t, L"/verbose_log")) o.verboseLog = true;
    if (IsAnyOf(t, {L"/reboot", L"-reboot", L"--reboot", L"/r", L"-r"})) o.rebootAllowed = true;
    if (Is(t, L"/reboot_message") && next) {
      wcsncpy_s(o.rebootMessage, next, _TRUNCATE);
    }
    if (Is(t, L"/t") && next) o.rebootTimeout = win::ParseDecimalSaturated(next);
    if (IsAnyOf(t, {L"/config_file", L"-config_file"}) && next) {
      StorePath(o.configFile, next);
      // A refused (too long) value, a folder, a device or a pattern names
      // no file we could use: the package's own configuration is used.
      if (o.configFile[0] != L'\0' && IsUsableConfigFile(o.configFile)) o.hasConfigFile = true;
    }
  }
}
