// The component definition and the package data of a package, loaded from
// its archive, and the only way the rest of the stub reads them. Strings
// returned by the accessors belong to the loaded documents: valid until the
// next Load or Reset. Absent elements give none (null), never an error.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "definition/xml_reader.h"
#include "ryxzip/ryxzip.h"
#include "win/win.h"

// What the package data says about configuration. Texts that do not fit a
// field are refused (the field stays empty), never cut: a cut name would
// name another file.
struct ConfigInfo {
  static constexpr size_t kTextCapacity = 260;  // characters, NUL included

  wchar_t configUiFile[kTextCapacity];  // only its presence is used
  wchar_t configFile[kTextCapacity];    // archive entry of the configuration data
  bool encrypt;                         // stored as DES hexadecimal text
  bool virtualizationAllowed;
};

class RyxPkg {
 public:
  static constexpr size_t kPathCapacity = 260;  // characters, NUL included

  RyxPkg();
  virtual ~RyxPkg();
  RyxPkg(const RyxPkg&) = delete;
  RyxPkg& operator=(const RyxPkg&) = delete;

  bool Reset();

  // language: a two-letter code ("en", "ja", ...) or null to keep the
  // current one; a longer code is refused the same way (current kept).
  bool Load(const wchar_t* packagePath, const wchar_t* entryName, const wchar_t* language);
  // Load from the entry named after the package file: C:\x\pkg.exe -> pkg.xml.
  bool LoadByName(const wchar_t* packagePath, const wchar_t* language);
  // The same from an open archive of the package file (packagePath only
  // names it): nothing is opened by name, and every later look into the
  // package (license text, content size) reads that same file.
  bool Load(const ryxzip::ZIP_File& archive, const wchar_t* packagePath, const wchar_t* entryName,
            const wchar_t* language);
  bool LoadByName(const ryxzip::ZIP_File& archive, const wchar_t* packagePath,
                  const wchar_t* language);

  bool IsLoaded() const { return definition.IsLoaded(); }
  const wchar_t* GetLanguage() const { return language; }
  const wchar_t* GetPackagePath() const { return packagePath; }
  // The archive's own name of the entry the definition was loaded from (in
  // the ANSI code page, as extraction names its file); empty before a
  // successful load or when the name does not fit.
  const wchar_t* GetDefinitionEntry() const { return definitionEntry; }

  // Component definition.
  const wchar_t* GetFileName() const;
  const wchar_t* GetName() const;
  const wchar_t* GetVersion() const;
  const wchar_t* GetDescription() const;
  const wchar_t* GetInstallCommand() const;
  const wchar_t* GetInstallCommandParams() const;
  const wchar_t* GetSwKeyName() const;
  const wchar_t* GetSwKeyExpectedPath() const;

  // Package data.
  const wchar_t* GetSetting(const wchar_t* name) const;
  const wchar_t* MapArgument(const wchar_t* argument) const;
  int32_t MapReturnCode(int32_t code) const;
  // Two calls: with *size too small (0) it stores the size needed and
  // returns true; then with a buffer of that size it fetches the text
  // followed by five zero bytes. False: no license text.
  bool GetLicenseText(char* buffer, uint32_t* size) const;
  uint64_t GetContentSize() const;
  bool HasConfigUi() const { return configInfo.configUiFile[0] != L'\0'; }
  const wchar_t* GetConfigFileName() const { return configInfo.configFile; }
  const VARIANT& GetConfigData() const { return configData; }
  bool IsVirtualizationAllowed() const { return configInfo.virtualizationAllowed; }
  // Fills info from the package data (Load calls it); true when it stored a
  // configuration UI file name or a configuration file name.
  bool ReadConfiguration(ConfigInfo* info) const;

 private:
  CRyxXMLNode* ChooseByLanguage(const CRyxXMLReader& document, const CRyxXMLNode* parent,
                                const wchar_t* name) const;
  bool LoadPackageData(const ryxzip::ZIP_File& archive);
  bool LoadConfigData(const ryxzip::ZIP_File& archive);

  CRyxXMLReader definition;
  CRyxXMLReader packageData;
  wchar_t language[3];
  wchar_t packagePath[kPathCapacity];
  // The package file the definition came from, held from a successful load
  // to the next Reset; the license text and the content size are read from it.
  win::Handle packageFile;
  wchar_t definitionEntry[kPathCapacity];
  VARIANT configData;
  ConfigInfo configInfo;
};

// The entry a package loads its definition from by name: the file-name part
// of the path with its extension replaced by ".xml" (C:\x\pkg.exe -> pkg.xml),
// into entryName; false (and nothing) when it does not fit capacity. The
// loader uses this one: it allocates nothing.
bool DefinitionEntryName(const wchar_t* packagePath, wchar_t* entryName, size_t capacity);
// The same as a string, for the package builder (throws when memory runs out).
std::wstring DefinitionEntryName(const wchar_t* packagePath);

// Scans the open archive, in directory order, for the first ".xml" entry
// whose ryx_package element has version "2.0.1.0", and writes its name into
// entryName (capacity in characters; MAX_PATH is enough for every name the
// stub itself could load). entryName may be null. An entry whose name does
// not fit the buffer is passed over, so true always means a complete name.
bool LocateDefinitionEntry(const ryxzip::ZIP_File& archive, wchar_t* entryName, size_t capacity);
