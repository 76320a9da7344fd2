#include "stub/register.h"

#include <cwchar>
#include <new>

#include "definition/ryxpkg.h"
#include "log/runlog.h"
#include "ryxzip/entry_time.h"
#include "safefolder/safefolder.h"
#include "stub/register_choice.h"
#include "win/win.h"

namespace {

// Key paths: the base key, a software key name and a record name all fit.
constexpr size_t kKeyPathChars = 1024;
constexpr size_t kTimePartChars = 256;  // date and time, each up to 255 characters

const wchar_t* TextOrEmpty(const wchar_t* text) { return text ? text : L""; }

// Bounded "a" + "b" + "c"; false (and an empty buffer) when it does not fit.
bool Join(wchar_t* buffer, size_t capacity, const wchar_t* a, const wchar_t* b,
          const wchar_t* c = L"") {
  if (win::FormatBounded(buffer, capacity, L"%s%s%s", a, b, c)) return true;
  buffer[0] = L'\0';
  return false;
}

void SetText(HKEY key, const wchar_t* name, const wchar_t* text) {
  // The size counts the terminating null, so readers get the whole text.
  const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

bool RegistryFailed(CCmpLog* log, const wchar_t* keyPath) {
  RUNLOG_CLOSE(log, L"Failed!\r\n");
  RUNLOG_ERROR(
      log, L"Failed to update component data...\r\n    - Unable to update registry HKLM\\%s\r\n",
      keyPath);
  return false;
}

enum class CopyOutcome { kCopied, kFailed, kNothing };

// Another run putting its copy under the same name holds the name for a
// moment, and so does a reader opening it: the move is tried again for
// about a second. A program that keeps the old copy open longer fails it.
constexpr ULONGLONG kReplaceWaitMs = 1000;
constexpr DWORD kLongestPauseMs = 50;

bool ReplaceByName(const wchar_t* from, const wchar_t* to) {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 1;
  for (;;) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    const ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed >= kReplaceWaitMs) return false;
    const ULONGLONG left = kReplaceWaitMs - elapsed;
    Sleep(static_cast<DWORD>(pause < left ? pause : left));
    pause = pause * 2 > kLongestPauseMs ? kLongestPauseMs : pause * 2;
  }
}

// The new copy goes to a name of its own in the same folder first (kept
// open, so nobody else can write it meanwhile) and then takes the old copy's
// place in one step: a copy that cannot be finished leaves the old one as
// it was. Taking a name's place never writes through a link or a second
// name that stands there; it only replaces that name.
CopyOutcome WriteCopy(const DefinitionCopy& definition, const wchar_t* target) {
  wchar_t temporary[MAX_PATH];
  win::Handle out;
  for (unsigned attempt = 0; attempt < 16 && !out; ++attempt) {
    if (!win::FormatBounded(temporary, MAX_PATH, L"%s.%lu-%u.ryxnew", target, GetCurrentProcessId(),
                            attempt))
      return CopyOutcome::kFailed;
    out.Reset(CreateFileW(temporary, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    // A name left by an earlier run of the same process id: the next one.
    if (!out && GetLastError() != ERROR_FILE_EXISTS) return CopyOutcome::kFailed;
  }
  if (!out) return CopyOutcome::kFailed;

  DWORD written = 0;
  bool done = definition.size == 0 ||
              (WriteFile(out.Get(), definition.bytes.get(), definition.size, &written, nullptr) &&
               written == definition.size);
  FILETIME stamp;
  if (done && ryxzip::DosStampToUtc(definition.dosDate, definition.dosTime, &stamp))
    SetFileTime(out.Get(), &stamp, nullptr, &stamp);
  done = done && ReplaceByName(temporary, target);
  if (done) return CopyOutcome::kCopied;
  // The unfinished copy goes through its own handle; by name only when that fails.
  FILE_DISPOSITION_INFO gone = {TRUE};
  if (!SetFileInformationByHandle(out.Get(), FileDispositionInfo, &gone, sizeof(gone))) {
    out.Reset();
    DeleteFileW(temporary);
  }
  return CopyOutcome::kFailed;
}

// The definition goes to the copy folder under its entry's name, replacing
// an older copy; an empty name copies nothing.
CopyOutcome CopyDefinition(const DefinitionCopy& definition, const wchar_t* copyFolder) {
  if (!definition.entryName[0]) return CopyOutcome::kNothing;
  if (!definition.bytes) return CopyOutcome::kFailed;
  wchar_t target[MAX_PATH];
  if (!Join(target, MAX_PATH, copyFolder, definition.entryName)) return CopyOutcome::kFailed;
  return WriteCopy(definition, target);
}

// The copy folder: %SystemDrive%\RYXSYSTEM\ryxxml\. Without the variable the
// drive of the Windows folder stands in: that is what the variable names.
bool BuildCopyFolder(wchar_t* folder, size_t capacity) {
  wchar_t drive[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    wchar_t windows[MAX_PATH] = {};
    UINT w = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (w < 2 || w >= MAX_PATH || windows[1] != L':') return false;
    drive[0] = windows[0];
    drive[1] = L':';
    drive[2] = L'\0';
  }
  return Join(folder, capacity, drive, kDefinitionCopyPath);
}

}  // namespace

bool FormatInstallTime(const SYSTEMTIME& time, wchar_t* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = L'\0';
  wchar_t date[kTimePartChars];
  wchar_t clock[kTimePartChars];
  if (GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, kTimePartChars) <=
          0 ||
      GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, TIME_FORCE24HOURFORMAT, &time, nullptr, clock,
                     kTimePartChars) <= 0)
    return false;
  return Join(buffer, capacity, date, L"-", clock);
}

bool ReadDefinitionCopy(const ryxzip::ZIP_File& archive, const wchar_t* entryName,
                        DefinitionCopy* copy) {
  *copy = DefinitionCopy{};
  if (!entryName || !entryName[0]) return false;
  if (wcsncpy_s(copy->entryName, MAX_PATH, entryName, _TRUNCATE) != 0) {
    copy->entryName[0] = L'\0';
    return false;
  }
  const ryxzip::ZIP_FileEntry* entry = archive.FindEntry(entryName);
  if (!entry) return false;
  std::unique_ptr<uint8_t[]> bytes(
      new (std::nothrow) uint8_t[entry->uncompressedSize ? entry->uncompressedSize : 1]);
  if (!bytes) return false;
  if (entry->uncompressedSize &&
      entry->ExtractToMemory(bytes.get(), entry->uncompressedSize) != ryxzip::ZIP_OK)
    return false;
  copy->bytes = std::move(bytes);
  copy->size = entry->uncompressedSize;
  copy->dosDate = entry->dosDate;
  copy->dosTime = entry->dosTime;
  return true;
}

bool RegisterComponentAt(const RegistrationTarget& target, const RyxPkg& package, CCmpLog* log,
                         const DefinitionCopy& definition, int32_t value) {
  if (value != 1 && value != 2) return true;

  RUNLOG_ANNOUNCE(log, L"    - Copying component definition XML to %s...", target.copyFolder);
  // A copy folder reached through a link, or planted by another account, is
  // refused like one that cannot be made. Its levels stay held until the
  // copy is written.
  safefolder::FolderChain copyChain;
  safefolder::ChainOptions chainOptions;
  chainOptions.sddl = safefolder::kRecordSddl;
  chainOptions.checkOwner = true;
  if (!target.copyFolder[0] ||
      copyChain.Make(target.copyFolder, chainOptions) != safefolder::ChainResult::kReady) {
    RUNLOG_CLOSE(log, L"Failed! - Unabled to create directory\r\n");
    RUNLOG_ERROR(log,
                 L"Failed to update component data...\r\n    - Unable to copy component definition "
                 L"XML to %s\r\n",
                 target.copyFolder);
    return false;
  }
  if (CopyDefinition(definition, target.copyFolder) == CopyOutcome::kFailed) {
    // A record without its copy would describe a definition that is not
    // there (or an older one).
    RUNLOG_CLOSE(log, L"Failed!\r\n");
    RUNLOG_ERROR(log,
                 L"Failed to update component data...\r\n    - Unable to copy component definition "
                 L"XML to %s\r\n",
                 target.copyFolder);
    return false;
  }
  RUNLOG_CLOSE(log, L"Done.\r\n");
  copyChain.Release();

  // A definition without a software key name has no component key of its
  // own: its values would land in the base key that every component shares.
  const wchar_t* swKeyName = TextOrEmpty(package.GetSwKeyName());
  wchar_t componentPath[kKeyPathChars];
  const bool pathFits = Join(componentPath, kKeyPathChars, target.basePath, swKeyName);
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t installTime[2 * kTimePartChars];
  FormatInstallTime(now, installTime, 2 * kTimePartChars);

  RUNLOG_ANNOUNCE(log, L"    - Creating registry key HKLM\\%s...",
                  pathFits ? componentPath : target.basePath);
  if (!pathFits || !swKeyName[0])
    return RegistryFailed(log, pathFits ? componentPath : target.basePath);

  win::RegKey componentKey;
  if (RegCreateKeyExW(target.root, componentPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, componentKey.Receive(), nullptr) != ERROR_SUCCESS)
    return RegistryFailed(log, componentPath);

  const wchar_t* fileName = TextOrEmpty(package.GetFileName());
  const wchar_t* expectedPath = TextOrEmpty(package.GetSwKeyExpectedPath());
  wchar_t recordName[kRecordNameChars];
  wchar_t recordPath[kKeyPathChars + kRecordNameChars];
  if (!ChooseRecordSubkey(componentKey.Get(), RecordIdentity{fileName, expectedPath}, recordName,
                          kRecordNameChars) ||
      !Join(recordPath, kKeyPathChars + kRecordNameChars, componentPath, L"\\", recordName))
    return RegistryFailed(log, componentPath);

  win::RegKey record;
  if (RegCreateKeyExW(target.root, recordPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, record.Receive(), nullptr) != ERROR_SUCCESS)
    return RegistryFailed(log, recordPath);

  SetText(record.Get(), L"ComponentXmlPath", target.xmlPathText);
  SetText(record.Get(), L"InstallTime", installTime);
  SetText(record.Get(), L"ComponentFileName", fileName);
  SetText(record.Get(), L"ComponentKeyExpectedPath", expectedPath);
  RUNLOG_CLOSE(log, L"Done.\r\n");
  return true;
}

bool RegisterComponent(const RyxPkg& package, CCmpLog* log, const DefinitionCopy& definition,
                       int32_t value) {
  if (value != 1 && value != 2) return true;
  wchar_t copyFolder[MAX_PATH];
  // Without a system drive there is no copy folder to create: the same
  // outcome as a folder that cannot be created.
  if (!BuildCopyFolder(copyFolder, MAX_PATH)) copyFolder[0] = L'\0';
  const RegistrationTarget target{HKEY_LOCAL_MACHINE, kRegistrationBasePath, copyFolder,
                                  kDefinitionCopyPath};
  return RegisterComponentAt(target, package, log, definition, value);
}
