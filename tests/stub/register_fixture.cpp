#include "stub/register_fixture.h"

#include "e2e/e2e_util.h"

namespace regtest {

std::string DefinitionXml(const char* fileName, const char* swKeyName, const char* expectedPath) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ryx_package version=\"2.0.1.0\">\r\n";
  if (fileName) xml += std::string("  <filename>") + fileName + "</filename>\r\n";
  xml +=
      "  <name><name_xlate lang=\"en\">Test component</name_xlate></name>\r\n"
      "  <version value=\"1.2.3\"/>\r\n"
      "  <installation><install><command>setup.exe</command></install></installation>\r\n";
  if (swKeyName) {
    xml += std::string("  <sw_keys><sw_keys_and><sw_key name=\"") + swKeyName + "\">";
    if (expectedPath) xml += std::string("<sw_key_expectedpath>") + expectedPath + "</sw_key_expectedpath>";
    xml += "</sw_key></sw_keys_and></sw_keys>\r\n";
  }
  return xml + "</ryx_package>\r\n";
}

std::string ConfigDataXml(const char* configUiFile, const char* configFile, const char* encrypt) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ryx_pkg_data>\r\n  <configuration>\r\n";
  if (configUiFile)
    xml += std::string("    <configui><filename lang=\"en\">") + configUiFile + "</filename></configui>\r\n";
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

bool BuildPackage(const std::wstring& path, std::vector<ryxpack::PackEntry> entries) {
  ryxpack::PackOptions options;
  const char image[] = "MZ fixture program image";
  options.stub.assign(image, image + sizeof(image));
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

CurrentFolder::CurrentFolder(const std::wstring& folder) {
  GetCurrentDirectoryW(MAX_PATH, saved_);
  SetCurrentDirectoryW(folder.c_str());
}

CurrentFolder::~CurrentFolder() { SetCurrentDirectoryW(saved_); }

}  // namespace regtest
