// ryxpack info: what the stub will read from a package, through the stub's
// own definition code, and warnings about what it would not find.
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "definition/ryxpkg.h"
#include "definition/xml_path.h"
#include "definition/xml_reader.h"
#include "ryxpack/commands.h"
#include "ryxpack/diagnostics.h"
#include "ryxpack/platform.h"
#include "ryxzip/ryxzip.h"

namespace ryxpack {
namespace {

// Matched as whole codes without regard to case: "EN" is in the list, "en-US" is not.
const wchar_t* const kStubLanguages[] = {L"en", L"fr", L"es", L"de", L"it", L"ja", L"zh"};

// Prints each finding at once, in the middle of the listing, and counts it; ExitCode turns the
// counts into the command's result.
class Report {
 public:
  void Warn(const char* format, ...) {
    // A longer message is cut to 1023 characters, not written past the end.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PrintOut("warning: %s\n", text);
    ++warnings;
  }
  // Something the stub cannot read at all: the command fails.
  void Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PrintError("ryxpack info: %s\n", text);
    ++errors;
  }
  int Warnings() const { return warnings; }
  int Errors() const { return errors; }

 private:
  int warnings = 0;
  int errors = 0;
};

// One error outweighs any number of warnings.
int ExitCode(const Report& report) {
  if (report.Errors() > 0) return kExitFailed;
  return report.Warnings() > 0 ? kExitWarnings : kExitOk;
}

std::string Show(const wchar_t* text) { return text ? ExactAnsi(text) : std::string("(none)"); }

bool ParseEntry(const ryxzip::ZIP_File& archive, const wchar_t* name, CRyxXMLReader* reader,
                Report* report) {
  const ryxzip::ZIP_FileEntry* entry = name ? archive.FindEntry(name) : nullptr;
  if (!entry || entry->uncompressedSize == 0) return false;
  // The size is the entry's claim; the stub cannot read a claim this
  // process cannot hold either.
  std::unique_ptr<unsigned char[]> buffer(
      new (std::nothrow) unsigned char[entry->uncompressedSize]);
  if (!buffer) {
    report->Error("%s claims %u bytes, more than can be read into memory: the stub cannot read it",
                  platform::ConsoleName(entry->name, 0).c_str(), entry->uncompressedSize);
    return false;
  }
  return entry->ExtractToMemory(buffer.get(), entry->uncompressedSize) == ryxzip::ZIP_OK &&
         reader->Parse(buffer.get(), entry->uncompressedSize) == 0;
}

// Children of that name in document order (the tree keeps them reversed).
std::vector<const CRyxXMLNode*> InDocumentOrder(const CRyxXMLNode* parent, const wchar_t* name) {
  // A null parent gives an empty list, so callers can pass on the result of a path that was not
  // found.
  std::vector<const CRyxXMLNode*> nodes;
  for (const CRyxXMLNode* n = parent ? parent->GetFirstChild() : nullptr; n;
       n = n->GetNextSibling()) {
    // Inserting at the front undoes the reversal: siblings met as c, b, a come out as a, b, c.
    if (std::wcscmp(n->GetName(), name) == 0) nodes.insert(nodes.begin(), n);
  }
  return nodes;
}

void AddLanguages(const CRyxXMLNode* parent, const wchar_t* name,
                  std::vector<std::wstring>* languages) {
  for (const CRyxXMLNode* n : InDocumentOrder(parent, name)) {
    const wchar_t* lang = n->GetAttribute(L"lang");
    // A translation without a language cannot be asked for, so it is left out.
    if (!lang) continue;
    bool known = false;
    // Compared without case, so "de" followed by "DE" is listed once, in the first spelling.
    for (const std::wstring& l : *languages) known = known || CompareNoCase(l.c_str(), lang) == 0;
    if (!known) languages->push_back(lang);
  }
}

bool IsStubLanguage(const std::wstring& lang) {
  for (const wchar_t* code : kStubLanguages) {
    if (CompareNoCase(code, lang.c_str()) == 0) return true;
  }
  return false;
}

void CheckEntry(const ryxzip::ZIP_File& archive, const char* what, const wchar_t* name,
                Report* report) {
  if (name && !archive.FindEntry(name))
    report->Warn("%s \"%s\" is not in the archive", what, ExactAnsi(name).c_str());
}

void PrintTranslations(const ryxzip::ZIP_File& archive, const std::wstring& path,
                       const std::wstring& entry, Report* report) {
  CRyxXMLReader definition;
  ParseEntry(archive, entry.c_str(), &definition, report);
  const CRyxXMLNode* root = definition.FindChild(nullptr, L"ryx_package");
  std::vector<std::wstring> languages;
  AddLanguages(WalkPath(definition, root, {L"name"}), L"name_xlate", &languages);
  AddLanguages(WalkPath(definition, root, {L"description"}), L"description_xlate", &languages);
  for (const std::wstring& lang : languages) {
    const std::string code = ExactAnsi(lang.c_str());
    if (!IsStubLanguage(lang)) {
      const CRyxXMLNode* name = definition.FindChild(WalkPath(definition, root, {L"name"}),
                                                     L"name_xlate", L"lang", lang.c_str());
      PrintOut("name [%s]: %s (never shown)\n", code.c_str(), Show(TextOf(name)).c_str());
      report->Warn(
          "language \"%s\" is never chosen (the stub asks for en, fr, es, de, it, ja or zh)",
          code.c_str());
      continue;
    }
    RyxPkg pkg;  // exactly what a user of that language is shown
    pkg.Load(path.c_str(), entry.c_str(), lang.c_str());
    PrintOut("name [%s]: %s\n", code.c_str(), Show(pkg.GetName()).c_str());
    std::string description = Show(pkg.GetDescription());
    for (size_t at = 0; (at = description.find('\n', at)) != std::string::npos; at += 2)
      description.replace(at, 1, "\n  ");
    PrintOut("description [%s]: %s\n", code.c_str(), description.c_str());
  }
  bool hasEnglish = false;
  for (const std::wstring& lang : languages)
    hasEnglish = hasEnglish || CompareNoCase(lang.c_str(), L"en") == 0;
  if (!languages.empty() && !hasEnglish)
    report->Warn("no \"en\" texts: users of languages without their own get no name");
}

void PrintMaps(const CRyxXMLReader& data, const CRyxXMLNode* install, const wchar_t* list,
               const char* title) {
  // A list that is absent yields no maps and prints nothing.
  for (const CRyxXMLNode* map : InDocumentOrder(WalkPath(data, install, {list}), L"map"))
    PrintOut("%s: %s -> %s\n", title, Show(map->GetAttribute(L"source")).c_str(),
             Show(map->GetAttribute(L"dest")).c_str());
}

void PrintPackageData(const ryxzip::ZIP_File& archive, const RyxPkg& pkg, Report* report) {
  if (!archive.FindEntry(L"ryx_data.xml")) {
    PrintOut("package data: none\n");
    return;
  }
  CRyxXMLReader data;
  if (!ParseEntry(archive, L"ryx_data.xml", &data, report)) {
    const CRyxXMLReader::ParseFailure& failure = data.GetParseFailure();
    if (failure.line != 0) {
      report->Error(
          "ryx_data.xml:%lu:%lu: not well-formed XML (%s): the stub ignores it, its maps and "
          "settings with it",
          failure.line, failure.column + 1, ExactAnsi(failure.reason).c_str());
    } else {
      report->Error("ryx_data.xml cannot be read: the stub ignores it");
    }
    return;
  }
  PrintOut("package data: ryx_data.xml\n");
  const CRyxXMLNode* root = data.FindChild(nullptr, L"ryx_pkg_data");
  for (const CRyxXMLNode* value : InDocumentOrder(WalkPath(data, root, {L"settings"}), L"value"))
    PrintOut("setting %s = %s\n", Show(value->GetAttribute(L"name")).c_str(),
             Show(value->GetAttribute(L"value")).c_str());
  const CRyxXMLNode* install = WalkPath(data, root, {L"installation", L"install"});
  PrintMaps(data, install, L"commandline_arg_map", "argument map");
  PrintMaps(data, install, L"returncode_map", "return code map");

  const CRyxXMLNode* configui = WalkPath(data, root, {L"configuration", L"configui"});
  for (const CRyxXMLNode* f : InDocumentOrder(configui, L"filename"))
    PrintOut("configuration UI [%s]: %s\n", Show(f->GetAttribute(L"lang")).c_str(),
             Show(TextOf(f)).c_str());
  const wchar_t* configFile = pkg.GetConfigFileName();
  if (configFile[0]) {
    ConfigInfo info{};
    pkg.ReadConfiguration(&info);
    PrintOut("configuration file: %s (%s)\n", ExactAnsi(configFile).c_str(),
             info.encrypt ? "encrypted" : "plain");
    CheckEntry(archive, "configuration file", configFile, report);
    const VARIANT& content = pkg.GetConfigData();
    if (content.vt == (VT_ARRAY | VT_UI1))
      PrintOut("configuration data: %lu bytes\n",
               static_cast<unsigned long>(content.parray->rgsabound[0].cElements));
  }
  PrintOut("virtualization allowed: %s\n", pkg.IsVirtualizationAllowed() ? "yes" : "no");

  for (const CRyxXMLNode* f : InDocumentOrder(WalkPath(data, root, {L"license"}), L"filename")) {
    const wchar_t* name = TextOf(f);
    const ryxzip::ZIP_FileEntry* entry = name ? archive.FindEntry(name) : nullptr;
    PrintOut("license [%s]: %s", Show(f->GetAttribute(L"lang")).c_str(), Show(name).c_str());
    if (entry) PrintOut(" (%u bytes)", entry->uncompressedSize);
    PrintOut("\n");
    CheckEntry(archive, "license file", name, report);
  }
}

}  // namespace

int RunInfo(int argc, wchar_t** argv) {
  if (argc != 1) {
    PrintError("usage: ryxpack info PACKAGE.exe\n");
    return kExitFailed;
  }
  const std::wstring path = argv[0];
  ryxzip::ZIP_File archive;
  const int opened = archive.Open(path.c_str(), true);
  const unsigned long lastError = platform::LastError();
  if (opened != ryxzip::ZIP_OK) {
    PrintError("ryxpack info: %s\n", ArchiveOpenFailure(path.c_str(), opened, lastError).c_str());
    return kExitFailed;
  }
  PrintOut("package: %s\n", ExactAnsi(path.c_str()).c_str());
  Report report;

  // The stub's order: the entry named after the program, else the scan.
  const std::wstring byName = DefinitionEntryName(path.c_str());
  wchar_t scanned[MAX_PATH] = L"";
  const bool scanFound = LocateDefinitionEntry(archive, scanned, MAX_PATH);
  RyxPkg pkg;
  std::wstring entry;
  if (pkg.LoadByName(path.c_str(), L"en")) {
    entry = byName;
    PrintOut("definition: %s (by the package's name)\n", ExactAnsi(byName.c_str()).c_str());
  } else if (scanFound && pkg.Load(path.c_str(), scanned, L"en")) {
    entry = scanned;
    PrintOut("definition: %s (found by the scan)\n", ExactAnsi(scanned).c_str());
  }
  if (archive.FindEntry(byName.c_str()) && entry != byName) {
    CRyxXMLReader named;
    if (!ParseEntry(archive, byName.c_str(), &named, &report) &&
        named.GetParseFailure().line != 0) {
      const CRyxXMLReader::ParseFailure& failure = named.GetParseFailure();
      report.Error("%s:%lu:%lu: not well-formed XML (%s): the stub does not load it",
                   ExactAnsi(byName.c_str()).c_str(), failure.line, failure.column + 1,
                   ExactAnsi(failure.reason).c_str());
    } else {
      report.Error(
          "%s does not load (it cannot be extracted, or its configuration data cannot be read or "
          "decrypted)",
          ExactAnsi(byName.c_str()).c_str());
    }
  }
  if (!scanFound)
    report.Warn(
        "no definition with version \"2.0.1.0\": install runs stop, and a renamed package finds "
        "none");
  if (entry.empty()) {
    report.Warn("no definition the stub can load: it shows message 1000 and installs nothing");
    PrintOut("%d warning(s)\n", report.Warnings());
    return ExitCode(report);
  }

  PrintOut("file name: %s\n", Show(pkg.GetFileName()).c_str());
  PrintOut("version: %s\n", Show(pkg.GetVersion()).c_str());
  PrintTranslations(archive, path, entry, &report);
  PrintOut("install command: %s\n", Show(pkg.GetInstallCommand()).c_str());
  PrintOut("install parameters: %s\n", Show(pkg.GetInstallCommandParams()).c_str());
  if (!pkg.GetInstallCommand()) report.Warn("no install command: the package cannot be installed");
  CheckEntry(archive, "install command", pkg.GetInstallCommand(), &report);
  PrintOut("software key: %s\n", Show(pkg.GetSwKeyName()).c_str());
  PrintOut("expected path: %s\n", Show(pkg.GetSwKeyExpectedPath()).c_str());
  PrintPackageData(archive, pkg, &report);
  PrintOut("%d warning(s)\n", report.Warnings());
  return ExitCode(report);
}

}  // namespace ryxpack
