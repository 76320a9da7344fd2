#include "ryxpack/config_encrypt.h"

#include <cstring>
#include <memory>

#include "definition/des_crypt.h"
#include "definition/ryxpkg.h"
#include "definition/xml_path.h"
#include "definition/xml_reader.h"
#include "ryxpack/commands.h"
#include "ryxpack/diagnostics.h"
#include "ryxpack/platform.h"
#include "ryxzip/entry_name.h"

namespace ryxpack {
namespace {

// Found as the stub finds entries: the archive name read in the code page
// and compared without regard to case.
PackEntry* FindByName(std::vector<PackEntry>* entries, const std::wstring& name,
                      unsigned codePage) {
  for (PackEntry& entry : *entries) {
    if (ryxzip::EntryNameMatches(entry.name.c_str(), name.c_str(), codePage)) return &entry;
  }
  return nullptr;
}

// A non-empty source takes precedence: data counts only when source is empty.
bool ContentOf(const PackEntry& entry, Bytes* content) {
  if (entry.source.empty()) {
    *content = entry.data;
    return true;
  }
  return ReadWholeFile(entry.source.c_str(), content);
}

// False covers both an unreadable source and a failed parse.
bool ParseEntry(const PackEntry& entry, CRyxXMLReader* reader) {
  Bytes content;
  return ContentOf(entry, &content) && reader->Parse(content.data(), content.size()) == 0;
}

// "name:line:column: reason" of a parse that failed.
std::string NotWellFormed(const PackEntry& entry, const CRyxXMLReader& reader, unsigned codePage) {
  const CRyxXMLReader::ParseFailure& failure = reader.GetParseFailure();
  std::string where = platform::ConsoleName(entry.name, codePage);
  if (failure.line)
    where += ":" + std::to_string(failure.line) + ":" + std::to_string(failure.column + 1);
  return where + ": not well-formed XML (" + ExactAnsi(failure.reason) + ")";
}

bool HasXmlExtension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = leaf.rfind('.');
  if (dot == std::string::npos || leaf.size() - dot != 4) return false;
  const char* xml = ".xml";
  for (size_t i = 0; i < 4; ++i) {
    const char c = leaf[dot + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != xml[i]) return false;
  }
  return true;
}

// The definition's filename text: from the entry named after the package
// when there is one (the stub tries that first), else from the definitions
// that the stub's scan accepts; they must all give the same key.
bool FindKeyText(std::vector<PackEntry>* entries, const std::wstring& packagePath,
                 unsigned codePage, std::wstring* keyText, std::string* error) {
  const std::wstring leaf = DefinitionEntryName(packagePath.c_str());
  if (const PackEntry* byName = FindByName(entries, leaf, codePage)) {
    CRyxXMLReader reader;
    if (!ParseEntry(*byName, &reader))
      return Fail(error, "the definition " + NotWellFormed(*byName, reader, codePage));
    const wchar_t* text = TextOf(WalkPath(reader, nullptr, {L"ryx_package", L"filename"}));
    if (!text)
      return Fail(error, "the definition " + platform::ConsoleName(byName->name, codePage) +
                             " has no filename text to key the encryption");
    *keyText = text;
    return true;
  }
  bool found = false;
  for (const PackEntry& entry : *entries) {
    CRyxXMLReader reader;
    if (!HasXmlExtension(entry.name) || !ParseEntry(entry, &reader) ||
        !reader.FindChild(nullptr, L"ryx_package", L"version", L"2.0.1.0"))
      continue;
    const wchar_t* text = TextOf(WalkPath(reader, nullptr, {L"ryx_package", L"filename"}));
    if (!text)
      return Fail(error, "the definition " + platform::ConsoleName(entry.name, codePage) +
                             " has no filename text to key the encryption");
    if (found && *keyText != text)
      return Fail(error, "the definitions disagree on their filename text (the encryption key)");
    *keyText = text;
    found = true;
  }
  return found ||
         Fail(error, "no definition (ryx_package version \"2.0.1.0\") to take the key from");
}

}  // namespace

bool EncryptConfigEntry(std::vector<PackEntry>* entries, const std::wstring& packagePath,
                        unsigned codePage, std::string* report, std::string* error) {
  if (!codePage) codePage = platform::DefaultCodePage();
  const PackEntry* dataEntry = FindByName(entries, L"ryx_data.xml", codePage);
  if (!dataEntry) return Fail(error, "--encrypt-config: the package has no ryx_data.xml");
  CRyxXMLReader packageData;
  if (!ParseEntry(*dataEntry, &packageData))
    return Fail(error, "--encrypt-config: " + NotWellFormed(*dataEntry, packageData, codePage));
  const CRyxXMLNode* filename = WalkPath(
      packageData, nullptr, {L"ryx_pkg_data", L"configuration", L"config_file", L"filename"});
  const wchar_t* configName = TextOf(filename);
  if (!configName)
    return Fail(
        error, "--encrypt-config: ryx_data.xml names no configuration file (config_file/filename)");
  const wchar_t* encrypt = filename->GetAttribute(L"encrypt");
  if (!encrypt || std::wcscmp(encrypt, L"1") != 0)
    return Fail(error,
                "--encrypt-config: ryx_data.xml must mark the configuration file encrypt=\"1\"");

  std::wstring keyText;
  if (!FindKeyText(entries, packagePath, codePage, &keyText, error))
    return Fail(error, "--encrypt-config: " + *error);
  // The stub converts the key text with its thread's ANSI code page; only
  // characters that code page holds exactly make the same key there.
  std::string ansiKey;
  if (!platform::ToCodePage(keyText, codePage, &ansiKey))
    return Fail(error, "--encrypt-config: the filename text does not fit the ANSI code page");

  PackEntry* config = FindByName(entries, configName, codePage);
  if (!config)
    return Fail(error, "--encrypt-config: the configuration file " + ExactAnsi(configName) +
                           " is not in the package");
  const std::string shown = platform::ConsoleName(config->name, codePage);
  Bytes plain;
  if (!ContentOf(*config, &plain)) return Fail(error, "--encrypt-config: cannot read " + shown);
  const std::string text = EncryptHex(MakeKey(ansiKey.c_str()), plain.data(), plain.size());
  config->data.assign(text.begin(), text.end());
  config->source.clear();

  const size_t fill = text.size() / 2 - plain.size();
  *report = "encrypted " + shown + ": " + std::to_string(plain.size()) + " bytes, " +
            std::to_string(fill) + " blank(s) of fill, key from filename \"" +
            ExactAnsi(keyText.c_str()) + "\"";
  return true;
}

}  // namespace ryxpack
