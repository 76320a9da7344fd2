// One package of the registration and configuration end-to-end tests: built
// on the real stub with the recording setup utility as its "setup.exe",
// installed under Wine, and cleaned up again (registry record, definition
// copy, verbose log).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"

namespace regrun {

// The component key of every component, as the stub files it.
inline constexpr wchar_t kBaseKey[] = L"Software\\Brelmont\\Kestrin\\BrelmontRevisionManagement\\";

class InstalledPackage {
 public:
  // tag keeps the names of parallel tests apart: the package file, its
  // definition entry and its software key all carry it and the process id.
  explicit InstalledPackage(const wchar_t* tag);
  ~InstalledPackage();
  InstalledPackage(const InstalledPackage&) = delete;
  InstalledPackage& operator=(const InstalledPackage&) = delete;

  // The definition names this package's file, its software key and
  // expectedPath; packageData empty gives one that only allows virtual
  // guests (build machines often are one).
  // leading: entries placed before the definition in the archive's directory.
  bool Build(const std::string& packageData = "", std::vector<ryxpack::PackEntry> extra = {},
             std::vector<ryxpack::PackEntry> leading = {});

  // Runs the package with args; the setup utility exits with setupExit and
  // reports the bytes of configName (when given) from its current folder;
  // env: more "NAME=value" entries for the stub and the utility.
  // False when the stub did not end in time.
  bool Install(const std::wstring& args, int setupExit, DWORD* exitCode,
               const char* configName = nullptr, std::vector<std::wstring> env = {});

  const std::wstring& Path() const { return path_; }
  const std::string& FileName() const { return fileName_; }    // "regXXXX.exe"
  const std::string& EntryName() const { return entryName_; }  // "regXXXX.xml"
  const std::string& Definition() const { return definition_; }
  std::wstring ComponentKey() const;    // below HKLM
  std::wstring DefinitionCopy() const;  // C:\RYXSYSTEM\ryxxml\regXXXX.xml
  // The bytes the setup utility found in its configuration file on its last
  // run; "<missing>" when there was none, "<no report>" when it did not run.
  std::string ConfigSeen() const;
  std::string VerboseLog() const;
  const e2e::ScratchDir& Scratch() const { return scratch_; }

  static constexpr char kExpectedPath[] = "c:\\windows\\ryxe2e";

 private:
  e2e::ScratchDir scratch_;
  std::wstring path_, baseName_, swKey_;
  std::string fileName_, entryName_, definition_;
};

}  // namespace regrun
