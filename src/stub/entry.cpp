#include "stub/entry.h"

#include <tlhelp32.h>

#include <clocale>
#include <cwchar>
#include <new>

#include <optional>

#include "definition/ryxpkg.h"
#include "ryxzip/ryxzip.h"
#include "stub/options.h"
#include "stub/package_file.h"
#include "stub/reboot.h"
#include "stub/run_sequence.h"
#include "stub/session_log.h"
#include "ui/prompter.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

namespace {

// Restricts the DLL search to the system folder before anything is loaded:
// a package usually runs elevated from a downloads folder, where a planted
// DLL would otherwise run with administrator rights.
void RestrictDllSearch() {
  using SetDirsFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto set = kernel ? reinterpret_cast<SetDirsFn>(reinterpret_cast<void*>(
                          GetProcAddress(kernel, "SetDefaultDllDirectories")))
                    : nullptr;
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Walks the snapshot from its start to the entry of the given process id.
bool FindProcess(HANDLE snapshot, DWORD pid, PROCESSENTRY32W& entry) {
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot, &entry)) return false;
  do {
    if (entry.th32ProcessID == pid) return true;
  } while (Process32NextW(snapshot, &entry));
  return false;
}

}  // namespace

int ExitCodeFor(EntryPath path, int32_t result, bool dosRetCode, bool (*isAgentParent)()) {
  switch (path) {
    case EntryPath::UsageHelp:
      return 1;
    case EntryPath::ExtractOnly:
      return result;
    case EntryPath::ArchiveUnreadable:  // a damaged package is a failure in every convention
    case EntryPath::Normal:
      break;
  }
  const bool invert = dosRetCode || (isAgentParent && isAgentParent());
  if (invert) return result == 0 ? 1 : 0;
  return result;
}

int MsiExitCodeFor(EntryPath path, int32_t result, bool folderBusy) {
  constexpr int kInstalled = 0;
  constexpr int kCancelled = 1602;
  constexpr int kFailed = 1603;
  constexpr int kAnotherInstallation = 1618;
  constexpr int kRestartRequired = 3010;
  switch (path) {
    case EntryPath::UsageHelp:
      return 1;
    case EntryPath::ExtractOnly:
      return result;
    case EntryPath::ArchiveUnreadable:
      return kFailed;
    case EntryPath::Normal:
      break;
  }
  switch (result) {
    case 0:
      return folderBusy ? kAnotherInstallation : kFailed;
    case 1:
      return kInstalled;
    case 2:
      return kRestartRequired;
    case 3:
      return kCancelled;
    default:
      return result;
  }
}

bool IsLaunchedByAgent() {
  win::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W self;
  if (!FindProcess(snapshot.Get(), GetCurrentProcessId(), self)) return false;
  PROCESSENTRY32W parent;
  if (!FindProcess(snapshot.Get(), self.th32ParentProcessID, parent)) return false;
  return _wcsicmp(parent.szExeFile, L"lumagent.exe") == 0;
}

const wchar_t* LanguageCodeFor(const wchar_t* iso639Name) {
  static const wchar_t* const kCodes[] = {L"fr", L"es", L"de", L"it", L"ja", L"zh"};
  for (const wchar_t* code : kCodes) {
    if (iso639Name && _wcsicmp(iso639Name, code) == 0) return code;
  }
  return L"en";
}

void DetectLanguage(wchar_t* code) {
  wcscpy_s(code, 3, L"en");
  // The ISO 639 name, not the English one: that one carries a script or
  // region on current systems ("Chinese (Simplified)") and would never match.
  wchar_t name[10] = {};
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME, name, 9) > 0) {
    wcscpy_s(code, 3, LanguageCodeFor(name));
  }
}

namespace {

// What the process holds from its start to its end: the parsed command line,
// the program's own file and the definition loaded from it (the package goes
// before the archive it was read from), the icons, and the machine answers
// the program's main chose.
struct Application {
  HINSTANCE instance = nullptr;
  RunPlatform platform;
  RunOptions options;
  ryxzip::ZIP_File archive;
  RyxPkg package;
  HICON smallIcon = nullptr;
  HICON bigIcon = nullptr;
  // The run result the exit code is made of, and the last install's outcome.
  int32_t result = 1;
  RunOutcome installed;
};

// The definition entry named after the program file wins; otherwise the
// archive is scanned for one. Both read the archive the entry opened.
bool LoadDefinition(Application& app, const wchar_t* programPath, const wchar_t* language) {
  if (app.package.LoadByName(app.archive, programPath, language)) return true;
  wchar_t entry[MAX_PATH] = {};
  return LocateDefinitionEntry(app.archive, entry, MAX_PATH) &&
         app.package.Load(app.archive, programPath, entry, language);
}

// The refusal gets a session of its own in the logs (no run has begun), so
// that a deployment's operator can tell it from a damaged download. An
// extract-only run writes no log.
void LogReplacedPackage(const Application& app, const wchar_t* programPath) {
  if (app.options.extractOnly) return;
  wchar_t line[MAX_PATH + 128];
  win::FormatBounded(line, sizeof line / sizeof line[0],
                     L"\r\n\r\nThe package file [%s] is not the file this program was started "
                     L"from.\r\n\r\n",
                     programPath);
  LogSessionWithoutRun(app.options, line);
}

// The archive of the file this process was started from, opened once: its
// name may lead to another file by now (one renamed into the program's
// place), which is refused like a file without an archive. Everything later
// reads this one file, and while the run holds it no one can replace it.
bool OpenOwnArchive(Application& app, const wchar_t* programPath) {
  win::Handle file;
  const OwnFile opened = OpenRunningPackageFile(app.instance, programPath, &file);
  if (opened == OwnFile::Replaced) LogReplacedPackage(app, programPath);
  return opened == OwnFile::Opened && app.archive.Open(file.Get()) == ryxzip::ZIP_OK;
}

void LoadIcons(Application& app) {
  app.smallIcon = static_cast<HICON>(LoadImageW(app.instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  app.bigIcon = static_cast<HICON>(
      LoadImageW(app.instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

// After an install run: the platform's restart when the run's value is 2 and
// the outcome allows a restart (the option, or the user's yes).
void RebootWhenAsked(const Application& app, Prompter& prompter) {
  if (app.installed.value == 2 && app.installed.restartAllowed && app.platform.reboot) {
    app.platform.reboot(app.options, prompter);
  }
}

// The "/instpath:" folder, when one was given.
const wchar_t* InstallFolder(const RunOptions& options) {
  return options.useInstPath ? options.instPath : nullptr;
}

// One run on the application's package.
RunOutcome RunOn(Application& app, Prompter& prompter, bool install, HWND owner,
                 const wchar_t* folder) {
  RunContext run(app.options, app.package, app.archive, app.platform, prompter);
  run.install = install;
  run.owner = owner;
  run.folder = folder;
  run.icon = app.smallIcon;
  run.commandLine = GetCommandLineW();
  return RunSequence(run);
}

// The main window's install: its run with the window as owner. The window
// records the result, then asks for the restart after it.
int32_t InstallFromWindow(Application& app, HWND owner) {
  WindowPrompter prompter(owner);
  app.installed = RunOn(app, prompter, true, owner, InstallFolder(app.options));
  return app.installed.value;
}

void RestartAfterWindowInstall(Application& app) {
  // The window is gone by now: the media warning has no owner anyway.
  WindowPrompter prompter(nullptr);
  RebootWhenAsked(app, prompter);
}

void ExtractFromWindow(Application& app, HWND owner) {
  WindowPrompter prompter(owner);
  RunOn(app, prompter, false, owner, nullptr);
}

// Steps after the usage help: the archive, the definition, then one mode.
// `prompter` stands for the runs without the main window: it shows nothing
// in a silent or extract-only run.
EntryPath RunModes(Application& app, Prompter& prompter, const wchar_t* language) {
  wchar_t programPath[MAX_PATH] = {};
  GetModuleFileNameW(app.instance, programPath, MAX_PATH);
  if (!OpenOwnArchive(app, programPath)) {
    // A truncated download must not hold a deployment job until someone
    // clicks: the runs without windows say it with the exit code alone.
    prompter.Tell(IDS_NOT_A_PACKAGE, IDS_CAPTION, MB_ICONERROR);
    app.result = 0;
    // Extract-only callers read its own 1 or 0, never inverted.
    return app.options.extractOnly ? EntryPath::ExtractOnly : EntryPath::ArchiveUnreadable;
  }

  if (app.options.extractOnly) {
    // No definition in this mode: the archive alone is unpacked.
    app.result = RunOn(app, prompter, false, nullptr, app.options.extractDir).value;
    return EntryPath::ExtractOnly;
  }

  if (!LoadDefinition(app, programPath, language)) {
    prompter.Tell(IDS_NOT_A_PACKAGE, IDS_CAPTION, MB_ICONERROR);
    app.result = 0;
    return EntryPath::Normal;
  }

  LoadIcons(app);

  if (app.options.silent || app.options.noPrompt) {
    app.installed = RunOn(app, prompter, true, nullptr, InstallFolder(app.options));
    app.result = app.installed.value;
    RebootWhenAsked(app, prompter);
  } else {
    const wchar_t* large = app.package.GetSetting(L"LARGE_WINDOW");
    MainWindowSetup window;
    window.instance = app.instance;
    window.package = &app.package;
    window.archive = &app.archive;
    window.smallIcon = app.smallIcon;
    window.bigIcon = app.bigIcon;
    window.large = large && wcscmp(large, L"1") == 0;
    window.install = [&app](HWND owner) { return InstallFromWindow(app, owner); };
    window.afterInstall = [&app](int32_t) { RestartAfterWindowInstall(app); };
    window.extract = [&app](HWND owner) { ExtractFromWindow(app, owner); };
    window.result = &app.result;
    if (!ShowMainWindow(window)) {
      // Nobody could have chosen anything: the run did nothing, and a
      // caller must not take that for an install.
      LogSessionWithoutRun(app.options,
                           L"Unable to show the main package window.  Nothing was installed.\r\n");
      app.result = 0;
    }
  }
  return EntryPath::Normal;
}

}  // namespace

int RunEntry(HINSTANCE instance, const wchar_t* commandLine, const RunPlatform& platform) {
  RestrictDllSearch();
  // The user's locale for the whole run: the definition code reads a
  // definition's Shift_JIS pairs with mbstowcs and matches attribute values
  // with towupper, both under it.
  std::setlocale(LC_ALL, "");

  Application app;
  app.instance = instance;
  app.platform = CompletedRunPlatform(platform);

  EntryPath path = EntryPath::Normal;
  {
    wchar_t language[3];
    DetectLanguage(language);
    // Shut down late, after the programs the setup utility may rely on.
    SetProcessShutdownParameters(100, 0);

    ParseCommandLine(commandLine, app.options);

    if (app.options.help) {
      ShowUsageDialog(instance);
      path = EntryPath::UsageHelp;
    } else {
      std::optional<WindowPrompter> windows;
      SilentPrompter silent;
      Prompter* prompter = &silent;
      if (!app.options.silent && !app.options.extractOnly) prompter = &windows.emplace(nullptr);
      path = RunModes(app, *prompter, language);
    }
  }

  if (app.bigIcon) DestroyIcon(app.bigIcon);
  if (app.smallIcon) DestroyIcon(app.smallIcon);
  if (app.options.msiRetCode) return MsiExitCodeFor(path, app.result, app.installed.folderBusy);
  return ExitCodeFor(path, app.result, app.options.dosRetCode, IsLaunchedByAgent);
}
