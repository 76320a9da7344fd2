// The package data accessors ("ryx_data.xml"): settings, the argument and
// return-code maps, configuration, the license text and the content size.
#include <climits>
#include <cstring>
#include <cwchar>

#include "definition/ryxpkg.h"
#include "definition/xml_path.h"
#include "win/win.h"

namespace {

// Copies text into a fixed field; a text that does not fit is refused.
bool StoreText(wchar_t (&field)[ConfigInfo::kTextCapacity], const wchar_t* text) {
  if (!text || wcsnlen(text, ConfigInfo::kTextCapacity) >= ConfigInfo::kTextCapacity) return false;
  wcscpy_s(field, text);
  return true;
}

bool IsExactlyOne(const wchar_t* value) { return value && std::wcscmp(value, L"1") == 0; }

}  // namespace

const wchar_t* RyxPkg::GetSetting(const wchar_t* name) const {
  if (!name) return nullptr;
  const CRyxXMLNode* settings = WalkPath(packageData, nullptr, {L"ryx_pkg_data", L"settings"});
  if (!settings) return nullptr;
  return AttributeOf(packageData.FindChild(settings, L"value", L"name", name), L"value");
}

const wchar_t* RyxPkg::MapArgument(const wchar_t* argument) const {
  if (!argument) return argument;
  const CRyxXMLNode* maps = WalkPath(
      packageData, nullptr, {L"ryx_pkg_data", L"installation", L"install", L"commandline_arg_map"});
  if (!maps) return argument;
  const wchar_t* dest =
      AttributeOf(packageData.FindChild(maps, L"map", L"source", argument), L"dest");
  return dest ? dest : argument;
}

int32_t RyxPkg::MapReturnCode(int32_t code) const {
  const CRyxXMLNode* maps = WalkPath(
      packageData, nullptr, {L"ryx_pkg_data", L"installation", L"install", L"returncode_map"});
  if (!maps) return code;
  wchar_t source[16];  // "-2147483648" and its NUL fit
  swprintf(source, sizeof source / sizeof source[0], L"%d", static_cast<int>(code));
  const wchar_t* dest =
      AttributeOf(packageData.FindChild(maps, L"map", L"source", source), L"dest");
  return dest ? win::ParseDecimalSaturated(dest) : code;
}

bool RyxPkg::ReadConfiguration(ConfigInfo* info) const {
  if (!info) return false;
  const CRyxXMLNode* root = packageData.FindChild(nullptr, L"ryx_pkg_data");
  if (!root) return false;
  const CRyxXMLNode* configuration = root->FindChildByName(L"configuration");
  const CRyxXMLNode* virtualization = root->FindChildByName(L"virtualization");
  bool stored = false;

  if (configuration) {
    if (const CRyxXMLNode* configui = configuration->FindChildByName(L"configui"))
      stored = StoreText(info->configUiFile,
                         TextOf(ChooseByLanguage(packageData, configui, L"filename")));
    // Without a config_file element there is no configuration data: the
    // UI file name is not taken for it.
    if (const CRyxXMLNode* configFile = configuration->FindChildByName(L"config_file")) {
      if (const CRyxXMLNode* filename = configFile->FindChildByName(L"filename")) {
        info->encrypt = IsExactlyOne(filename->GetAttribute(L"encrypt"));
        if (StoreText(info->configFile, TextOf(filename))) stored = true;
      }
    }
  }
  if (virtualization)
    info->virtualizationAllowed = IsExactlyOne(virtualization->GetAttribute(L"allow"));
  return stored;
}

bool RyxPkg::GetLicenseText(char* buffer, uint32_t* size) const {
  if (!packageData.IsLoaded() || !size) return false;
  ryxzip::ZIP_File archive;  // closes itself on every way out
  if (!packageFile || archive.Open(packageFile.Get()) != ryxzip::ZIP_OK) return false;
  const CRyxXMLNode* license = WalkPath(packageData, nullptr, {L"ryx_pkg_data", L"license"});
  const wchar_t* name = TextOf(ChooseByLanguage(packageData, license, L"filename"));
  if (!name) return false;
  const ryxzip::ZIP_FileEntry* entry = archive.FindEntry(name);
  if (!entry) return false;

  // Counted in 64 bits: an entry near 4 GiB must not wrap round to a small
  // "needed" that the caller would then overrun. A size that cannot be
  // told in 32 bits means no license text.
  const uint64_t needed = static_cast<uint64_t>(entry->uncompressedSize) + 5;
  if (needed > UINT32_MAX) return false;
  if (*size < needed) {
    *size = static_cast<uint32_t>(needed);
    return true;
  }
  if (!buffer) return false;
  std::memset(buffer, 0, static_cast<size_t>(needed));
  if (entry->uncompressedSize == 0) return true;  // nothing to read: the text is empty
  return entry->ExtractToMemory(buffer, entry->uncompressedSize) == ryxzip::ZIP_OK;
}

uint64_t RyxPkg::GetContentSize() const {
  return packageFile ? ryxzip::GetArchiveContentSize(packageFile.Get()) : 0;
}
