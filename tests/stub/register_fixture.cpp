/*
 * Makes the inputs of the registration tests and reads their results back. Definition and package
 * data texts are put together as strings, turned into entries and handed to the package builder,
 * which writes one file. The other helpers look at what a run left behind: files, registry values
 * and subkeys. They keep no state between calls, apart from the current folder, which belongs to
 * the process and is put back at the end of a scope.
 */
#include "stub/register_fixture.h"

#include "definition/des_crypt.h"
#include "e2e/e2e_util.h"

namespace regtest {

// The texts go in unescaped, so callers pass text that is valid inside XML. The expected path sits
// inside the sw_key element and is dropped when there is no key name.
std::string DefinitionXml(const char* fileName, const char* swKeyName, const char* expectedPath) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ryx_package version=\"2.0.1.0\">\r\n";
  if (fileName) xml += std::string("  <filename>") + fileName + "</filename>\r\n";
  xml +=
      "  <name><name_xlate lang=\"en\">Test component</name_xlate></name>\r\n"
      "  <version value=\"1.2.3\"/>\r\n"
      "  <installation><install><command>setup.exe</command></install></installation>\r\n";
  if (swKeyName) {
    xml += std::string("  <sw_keys><sw_keys_and><sw_key name=\"") + swKeyName + "\">";
    if (expectedPath)
      xml += std::string("<sw_key_expectedpath>") + expectedPath + "</sw_key_expectedpath>";
    xml += "</sw_key></sw_keys_and></sw_keys>\r\n";
  }
  return xml + "</ryx_package>\r\n";
}

std::string ConfigDataXml(const char* configUiFile, const char* configFile, const char* encrypt,
                          bool allowVirtual) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ryx_pkg_data>\r\n";
  if (allowVirtual) xml += "  <virtualization allow=\"1\"/>\r\n";
  xml += "  <configuration>\r\n";
  if (configUiFile)
    xml += std::string("    <configui><filename lang=\"en\">") + configUiFile +
           "</filename></configui>\r\n";
  if (configFile) {
    xml += "    <config_file><filename";
    if (encrypt) xml += std::string(" encrypt=\"") + encrypt + "\"";
    xml += std::string(">") + configFile + "</filename></config_file>\r\n";
  }
  return xml + "  </configuration>\r\n</ryx_pkg_data>\r\n";
}

ryxpack::PackEntry Entry(const char* name, const std::string& data) {
  ryxpack::PackEntry entry;
  entry.name = name;
  entry.data.assign(data.begin(), data.end());
  return entry;
}

bool BuildPackage(const std::wstring& path, std::vector<ryxpack::PackEntry> entries,
                  const std::wstring& stubPath) {
  ryxpack::PackOptions options;
  // Copied with sizeof, so the closing null becomes part of the stub: 24 characters give 25 bytes.
  const char image[] = "MZ fixture program image";
  if (stubPath.empty())
    options.stub.assign(image, image + sizeof(image));
  else
    options.stubPath = stubPath;
  // Names such as "..\x.ini" are kept: some tests need a hostile package.
  options.checkNames = false;
  std::string error;
  return ryxpack::BuildPackageFile(std::move(entries), options, path.c_str(), nullptr, &error);
}

std::string ReadText(const std::wstring& path) {
  std::string text;
  if (!e2e::ReadWholeFile(path, text)) text.clear();
  return text;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks for the size first, then reads. "old" is stored as 8 bytes, giving 4 characters, and the
// last one must be the null that is cut off.
bool ReadExactString(HKEY key, const wchar_t* name, std::wstring* text) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size % sizeof(wchar_t) != 0 || size < sizeof(wchar_t))
    return false;
  // Filled with '?' so that a value that got shorter between the two queries fails the check for a
  // closing null.
  std::wstring data(size / sizeof(wchar_t), L'?');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
          ERROR_SUCCESS ||
      data.back() != L'\0')
    return false;
  data.pop_back();
  if (data.find(L'\0') != std::wstring::npos) return false;
  *text = data;
  return true;
}

std::set<std::wstring> Subkeys(HKEY root, const std::wstring& path) {
  std::set<std::wstring> names;
  HKEY key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  wchar_t name[512];
  for (DWORD i = 0;; ++i) {
    // The call overwrites length with the length of the name found, so it is set to the full
    // buffer size on every pass.
    DWORD length = 512;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.insert(name);
  }
  RegCloseKey(key);
  return names;
}

std::string EncryptedConfig(const std::string& keyText, const std::string& plain) {
  return EncryptHex(MakeKey(keyText.c_str()), reinterpret_cast<const std::uint8_t*>(plain.data()),
                    plain.size());
}

CurrentFolder::CurrentFolder(const std::wstring& folder) {
  // The old folder must be fetched before the switch, or the destructor would return to the new
  // one.
  GetCurrentDirectoryW(MAX_PATH, saved_);
  SetCurrentDirectoryW(folder.c_str());
}

CurrentFolder::~CurrentFolder() { SetCurrentDirectoryW(saved_); }

}  // namespace regtest
