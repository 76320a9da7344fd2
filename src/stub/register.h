// Records an installed component: a copy of its definition in the fixed
// folder on the system drive and a numbered record under
// HKLM\Software\Brelmont\Kestrin\BrelmontRevisionManagement\<software key>.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "ryxzip/ryxzip.h"

class CCmpLog;
class RyxPkg;

// The definition entry the copy is made of, taken from the package's
// archive before the setup utility runs: whatever the utility does to the
// extracted file in the working folder never reaches the copy.
struct DefinitionCopy {
  wchar_t entryName[MAX_PATH] = {};  // the archive's name; empty: nothing to copy
  std::unique_ptr<uint8_t[]> bytes;  // null: the entry could not be read
  uint32_t size = 0;
  uint32_t dosDate = 0;  // the entry's own time, which the copy keeps
  uint32_t dosTime = 0;
};

// Reads the entry named entryName (as GetDefinitionEntry gives it) into
// copy. False when it is missing, does not fit, or cannot be read or held:
// the name stays set, so that the copy is then reported as failed.
bool ReadDefinitionCopy(const ryxzip::ZIP_File& archive, const wchar_t* entryName,
                        DefinitionCopy* copy);

// Reads the package and writes through the log. Records only for the
// values 1 and 2; any other value returns true at once and logs nothing.
// True: recorded or nothing to record. False: the copy folder, the copy of
// the definition, the software key name or a registry key could not be had
// (logged); no record is then made, or it is left as it was.
bool RegisterComponent(const RyxPkg& package, CCmpLog* log, const DefinitionCopy& definition,
                       int32_t value);

// The registration with its outside world passed in, so that tests can aim
// it at a private registry key and folder. RegisterComponent is this with
// HKEY_LOCAL_MACHINE, the fixed base key and the system drive's copy folder.
struct RegistrationTarget {
  HKEY root;                   // HKEY_LOCAL_MACHINE in the product
  const wchar_t* basePath;     // key path below root, ends with a backslash
  const wchar_t* copyFolder;   // full path of the definition copy folder, ends with a backslash
  const wchar_t* xmlPathText;  // the "ComponentXmlPath" value (the copy folder without its drive)
};

inline constexpr const wchar_t kRegistrationBasePath[] =
    L"Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\";
inline constexpr const wchar_t kDefinitionCopyPath[] = L"\\RYXSYSTEM\\ryxxml\\";

bool RegisterComponentAt(const RegistrationTarget& target, const RyxPkg& package, CCmpLog* log,
                         const DefinitionCopy& definition, int32_t value);

// The "InstallTime" text: the system default locale's short date, "-", its
// time format forced to 24 hours. False when the buffer is too small.
bool FormatInstallTime(const SYSTEMTIME& time, wchar_t* buffer, size_t capacity);
