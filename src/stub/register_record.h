// The registration with its outside world passed in, so that tests can aim
// it at a private registry key and folder. RegisterComponent is this with
// HKEY_LOCAL_MACHINE, the fixed base key and the system drive's copy folder.
#pragma once

#include <windows.h>

#include <cstdint>

class CCmpLog;
class RyxPkg;
struct DefinitionCopy;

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
