/*
 * Judges a package before it is built, adding errors and warnings to a PackageFindings, and
 * separately tells from the PE headers whether an image can serve as the stub. CheckPackageContent
 * first parses the .xml entries into XmlDocument objects, then picks the definition and
 * ryx_data.xml among them and hands these to CheckDefinition and CheckPackageData. Those walk the
 * parsed tree and look the named files up in the same entry list. Since the tree carries no
 * positions, a second expat pass records where each start tag stands and pairs the two by document
 * order. The documents point into the caller's entries, which must stay unchanged during the
 * check.
 */
#include "ryxpack/package_checks.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>

#include "definition/ryxpkg.h"
#include "definition/xml_parse_context.h"
#include "definition/xml_path.h"
#include "definition/xml_reader.h"
#include "win/win.h"
#include "ryxpack/diagnostics.h"
#include "ryxzip/entry_name.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"

namespace ryxpack {
namespace {

using ryxzip::format::Get16;
using ryxzip::format::Get32;

// The messages in CheckDefinition and CheckPackageContent spell this version out in their own
// text, so a change here has to be made there too.
constexpr const wchar_t* kDefinitionVersion = L"2.0.1.0";

// Where a start tag begins. Expat counts lines from 1, so a line of 0 means that nothing was
// recorded.
struct Position {
  unsigned long line = 0;
  unsigned long column = 0;  // from 0, as expat counts
};

// One XML entry of the package, parsed as the stub parses it.
struct XmlDocument {
  // Points into the vector given to CheckPackageContent.
  const PackEntry* entry = nullptr;
  std::string shown;  // the file as the author gave it
  // True when the entry's name has no separator. A malformed document is an error only at this
  // level.
  bool topLevel = false;
  // root and the keys of positions point into this reader's tree, so they are good only as long as
  // the document lives.
  CRyxXMLReader reader;
  // Stays false both for a source file that could not be read and for text that did not parse;
  // root is then null.
  bool parsed = false;
  const CRyxXMLNode* root = nullptr;  // the document element
  // Empty when the second pass failed or did not match the tree; findings then name the file
  // alone.
  std::map<const CRyxXMLNode*, Position> positions;

  std::string At(const CRyxXMLNode* node) const {
    auto found = positions.find(node);
    if (found == positions.end()) return shown;
    return shown + ":" + std::to_string(found->second.line) + ":" +
           std::to_string(found->second.column + 1);
  }
};

// An empty result means the name could not be converted into a buffer of kPathCapacity characters.
// Callers then treat the entry as neither a folder nor XML.
std::wstring WideName(const std::string& name) {
  wchar_t wide[ryxzip::kPathCapacity];
  return win::ToWide(CP_ACP, name.c_str(), wide, ryxzip::kPathCapacity) ? std::wstring(wide)
                                                                        : std::wstring();
}

// Decided on the name as the stub reads it: a last byte 0x5C may be the
// second half of a double-byte character.
bool IsFolderEntry(const PackEntry& e) {
  const std::wstring wide = WideName(e.name);
  // The test for empty comes first because back() on an empty string is undefined.
  return !wide.empty() && win::IsSeparator(wide.back());
}

// Only the last component counts: "a.xml/readme" has the leaf "readme" and is no XML file, while
// "conf\DATA.XML" is one.
bool HasXmlExtension(const std::wstring& name) {
  const size_t slash = name.find_last_of(L"/\\");
  const std::wstring leaf = slash == std::wstring::npos ? name : name.substr(slash + 1);
  const size_t dot = leaf.rfind(L'.');
  return dot != std::wstring::npos && CompareNoCase(leaf.c_str() + dot, L".xml") == 0;
}

// The stub's look-up: the name as written, letter case aside.
const PackEntry* FindEntry(const std::vector<PackEntry>& entries, const wchar_t* name) {
  // The first match in entry order wins. Folder entries are passed over, so a folder cannot stand
  // in for a file.
  for (const PackEntry& e : entries) {
    if (!IsFolderEntry(e) && ryxzip::EntryNameMatches(e.name.c_str(), name, CP_ACP)) return &e;
  }
  return nullptr;
}

// The same file with either separator: what the file system finds once the
// archive is extracted.
const PackEntry* FindFile(const std::vector<PackEntry>& entries, const wchar_t* name) {
  // Both sides are brought to backslashes on copies, so "bin/setup.exe" finds an entry stored as
  // "bin\setup.exe"; the entries keep their own spelling.
  std::wstring wanted = name;
  for (wchar_t& c : wanted) {
    if (c == L'/') c = L'\\';
  }
  for (const PackEntry& e : entries) {
    if (IsFolderEntry(e)) continue;
    std::string stored = e.name;
    // Replacing byte by byte works for '/' because 0x2F is not a second byte in the double-byte
    // ANSI code pages. A search for the backslash byte 0x5C could hit half a character.
    for (char& c : stored) {
      if (c == '/') c = '\\';
    }
    if (ryxzip::EntryNameMatches(stored.c_str(), wanted.c_str(), CP_ACP)) return &e;
  }
  return nullptr;
}

// Start tags in document order, for the positions of the stub's tree.
struct StartTags {
  // The handler receives only the user data pointer, so the parser it must ask for the position
  // travels in here.
  XML_Parser parser = nullptr;
  std::vector<Position> positions;
};

// During the callback expat's current position is that of the tag's '<', which is the place a
// finding should point at.
void XMLCALL OnStartTag(void* data, const XML_Char*, const XML_Char**) {
  StartTags* tags = static_cast<StartTags*>(data);
  tags->positions.push_back({static_cast<unsigned long>(XML_GetCurrentLineNumber(tags->parser)),
                             static_cast<unsigned long>(XML_GetCurrentColumnNumber(tags->parser))});
}

// The tree keeps children head-first, opposite to document order.
void ElementsInDocumentOrder(const CRyxXMLNode* node, std::vector<const CRyxXMLNode*>* out) {
  std::vector<const CRyxXMLNode*> children;
  for (const CRyxXMLNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->GetKind() == CRyxXMLNode::KIND_ELEMENT) children.push_back(c);
  }
  // An element goes in before its own children, the order in which start tags occur. For
  // <a><b/><c/></a> the sibling chain under a gives c, b; walked backwards the result is a, b, c.
  for (auto c = children.rbegin(); c != children.rend(); ++c) {
    out->push_back(*c);
    ElementsInDocumentOrder(*c, out);
  }
}

// Any failure here only leaves positions empty: findings lose their line and column, but none is
// dropped or added.
void LocateElements(const Bytes& content, XmlDocument* doc) {
  StartTags tags;
  struct ParserFree {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
  };
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return;
  tags.parser = parser.get();
  XML_SetUserData(parser.get(), &tags);
  XML_SetStartElementHandler(parser.get(), OnStartTag);
  InstallEncodingHandler(parser.get());
  // The whole document goes in as one final block, so the handler has seen every start tag by the
  // time the call succeeds.
  if (XML_Parse(parser.get(), reinterpret_cast<const char*>(content.data()),
                static_cast<int>(content.size()), XML_TRUE) != XML_STATUS_OK)
    return;
  std::vector<const CRyxXMLNode*> elements;
  ElementsInDocumentOrder(doc->reader.GetRoot(), &elements);
  // Pairing goes by index alone. One element more or less on either side would shift the positions
  // after it, so unequal counts give no positions rather than wrong ones.
  if (elements.size() != tags.positions.size()) return;
  for (size_t i = 0; i < elements.size(); ++i) doc->positions[elements[i]] = tags.positions[i];
}

// Always returns a document; the caller tells success by parsed. A source file that cannot be read
// is an error at any depth, malformed text only at the top level.
std::unique_ptr<XmlDocument> ParseXmlEntry(const PackEntry& e, const std::wstring& wide,
                                           PackageFindings* findings) {
  auto doc = std::make_unique<XmlDocument>();
  doc->entry = &e;
  doc->shown = e.source.empty() ? e.name : ExactAnsi(e.source);
  doc->topLevel = wide.find_first_of(L"/\\") == std::wstring::npos;
  Bytes content;
  if (!e.source.empty() && !ReadWholeFile(e.source.c_str(), &content)) {
    findings->errors.push_back("cannot read " + doc->shown + ": " + LastErrorText());
    return doc;
  }
  // Entries come either from a file on disk or from bytes in memory; an empty source means the
  // latter.
  const Bytes& bytes = e.source.empty() ? e.data : content;
  doc->parsed = doc->reader.Parse(bytes.data(), bytes.size()) == CRyxXMLReader::PARSE_OK;
  if (!doc->parsed) {
    // What the stub's scan passes over deeper in the package is payload.
    if (doc->topLevel) {
      const CRyxXMLReader::ParseFailure& failure = doc->reader.GetParseFailure();
      std::string where = doc->shown;
      // A failure line of 0 carries no position and is left out of the message.
      if (failure.line)
        where += ":" + std::to_string(failure.line) + ":" + std::to_string(failure.column + 1);
      findings->errors.push_back(where + ": not well-formed XML (" + ExactAnsi(failure.reason) +
                                 "): the stub cannot read it");
    }
    return doc;
  }
  // Comments and the like can stand beside the document element, so the kind is tested.
  // Well-formed XML has exactly one element at this level.
  for (const CRyxXMLNode* c = doc->reader.GetRoot()->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->GetKind() == CRyxXMLNode::KIND_ELEMENT) doc->root = c;
  }
  LocateElements(bytes, doc.get());
  return doc;
}

// Wider than a plain "..": any component of only dots and blanks with at least two dots counts,
// such as "...", ".. " or ". .". A single ".", an empty component and "..a" do not.
bool IsClimbing(const std::wstring& component) {
  size_t dots = 0;
  for (wchar_t c : component) {
    if (c == L'.') {
      ++dots;
    } else if (c != L' ') {
      return false;
    }
  }
  return dots >= 2;
}

// Why the stub refuses to start the command (it must stay inside the
// working folder), or empty when it does not.
std::string CommandEscape(const std::wstring& command) {
  // Tests with a precise reason come first, and the general IsSafeEntryName last, so the author
  // reads the most telling message.
  if (command[0] == L'\\' || command[0] == L'/')
    return "it starts with a separator, a path from the root of a drive";
  if (command.find(L':') != std::wstring::npos)
    return "it holds ':', a drive letter or an alternate data stream";
  if (command.find(L'"') != std::wstring::npos)
    return "it holds a quote, which would end the quoted path early";
  size_t start = 0;
  // Runs one step past the end so that the last component is tested too. In "bin\..\x.exe" the
  // separator at 3 sets start to 4, and the one at 6 yields substr(4, 2), which is "..".
  for (size_t i = 0; i <= command.size(); ++i) {
    if (i == command.size() || command[i] == L'\\' || command[i] == L'/') {
      if (IsClimbing(command.substr(start, i - start))) return "it has a \"..\" component";
      start = i + 1;
    }
  }
  if (ryxzip::HasDeviceName(command.c_str())) return "it names a Windows device (CON, NUL, ...)";
  if (!ryxzip::IsSafeEntryName(command.c_str())) return "it is no plain relative path";
  return std::string();
}

std::string Quoted(const wchar_t* text) { return "\"" + ExactAnsi(text) + "\""; }

// Needs a document with a root; CheckPackageContent passes no other. A wrong version does not end
// the check, so a bad version and a bad command show up in one run.
void CheckDefinition(const XmlDocument& doc, const std::vector<PackEntry>& entries,
                     PackageFindings* findings) {
  const wchar_t* version = doc.root->GetAttribute(L"version");
  if (!version) {
    findings->errors.push_back(doc.At(doc.root) +
                               ": <ryx_package> has no version attribute: the stub takes only "
                               "version=\"2.0.1.0\", and an install run then finds no definition");
  } else if (CompareNoCase(version, kDefinitionVersion) != 0) {
    findings->errors.push_back(doc.At(doc.root) + ": <ryx_package> has version=" + Quoted(version) +
                               ": the stub takes only version=\"2.0.1.0\", and an install run "
                               "then finds no definition");
  }
  const CRyxXMLNode* installation = doc.reader.FindChild(doc.root, L"installation");
  // A missing step gives none (FindChild from none would start at the top).
  const CRyxXMLNode* install =
      installation ? doc.reader.FindChild(installation, L"install") : nullptr;
  const CRyxXMLNode* commandNode = install ? doc.reader.FindChild(install, L"command") : nullptr;
  const wchar_t* command = TextOf(commandNode);
  // An element without readable text is told apart from no element at all, because the author must
  // mend them differently.
  if (commandNode && !command) {
    findings->errors.push_back(
        doc.At(commandNode) +
        ": <command> has no text the stub reads: the file name must follow the tag at once (a "
        "line break or blank first gives none)");
    return;
  }
  if (!command || !command[0]) {
    // The finding points at the innermost element of the chain that was found: with <installation>
    // but no <install> inside, at <installation>.
    const CRyxXMLNode* deepest = commandNode    ? commandNode
                                 : install      ? install
                                 : installation ? installation
                                                : doc.root;
    findings->errors.push_back(
        doc.At(deepest) +
        ": no install command (<installation><install><command>): the stub cannot install the "
        "package");
    return;
  }
  const std::string escape = CommandEscape(command);
  if (!escape.empty()) {
    findings->errors.push_back(doc.At(commandNode) + ": the install command " + Quoted(command) +
                               " leaves the package's folder: " + escape +
                               "; the stub refuses to start it");
    return;
  }
  // FindFile rather than FindEntry, because the command is started from the extracted files, where
  // either separator works. The whole text is taken as a file name: "run.exe /q" would be sought
  // as "run.exe \q" and reported.
  if (!FindFile(entries, command)) {
    findings->errors.push_back(doc.At(commandNode) + ": the install command " + Quoted(command) +
                               " names a file the package does not hold");
  }
}

// A file the package data names, looked up as the stub looks it up.
void CheckNamedFile(const XmlDocument& doc, const CRyxXMLNode* filename, const char* what,
                    const std::vector<PackEntry>& entries, PackageFindings* findings) {
  const wchar_t* name = TextOf(filename);
  // Without a name there is nothing to look up, and that is no finding here.
  if (!name || FindEntry(entries, name)) return;
  std::string text = doc.At(filename) + ": the " + what + " " + Quoted(name);
  if (const wchar_t* lang = filename->GetAttribute(L"lang")) text += " (lang=" + Quoted(lang) + ")";
  // The entry lookup has failed by now. A hit that ignores the separator means the file is present
  // under another spelling, which --sep can cure, so the message says that instead of calling it
  // absent.
  if (FindFile(entries, name)) {
    text +=
        " is stored with the other separator: the stub looks entries up by the name as written "
        "(see --sep)";
  } else {
    text += " is not in the package";
  }
  findings->errors.push_back(text);
}

void CheckPackageData(const XmlDocument& doc, const std::vector<PackEntry>& entries,
                      PackageFindings* findings) {
  // A wrong document element ends the check, since findings about settings the stub does not read
  // would only mislead.
  if (!doc.root || std::wcscmp(doc.root->GetName(), L"ryx_pkg_data") != 0) {
    findings->errors.push_back(
        doc.At(doc.root) + ": the document element is <" +
        (doc.root ? ExactAnsi(doc.root->GetName()) : std::string()) +
        ">; package data is <ryx_pkg_data>: the stub would read none of its settings and maps");
    return;
  }
  const CRyxXMLNode* configuration = doc.root->FindChildByName(L"configuration");
  const CRyxXMLNode* configFile =
      configuration ? configuration->FindChildByName(L"config_file") : nullptr;
  if (configFile)
    CheckNamedFile(doc, configFile->FindChildByName(L"filename"), "configuration file", entries,
                   findings);
  std::vector<const CRyxXMLNode*> licences;
  const CRyxXMLNode* licence = doc.reader.FindChild(doc.root, L"license");
  for (const CRyxXMLNode* c = licence ? licence->GetFirstChild() : nullptr; c;
       c = c->GetNextSibling()) {
    // Inserting at the front turns the head-first sibling chain back into document order: c, b, a
    // becomes a, b, c. Each <filename> is kept, so licences for several languages are all checked.
    if (c->GetKind() == CRyxXMLNode::KIND_ELEMENT && std::wcscmp(c->GetName(), L"filename") == 0)
      licences.insert(licences.begin(), c);
  }
  for (const CRyxXMLNode* f : licences) CheckNamedFile(doc, f, "licence file", entries, findings);
}

}  // namespace

// Writes *reason only when it returns false; reason must not be null. Each test relies on the
// bounds settled by those before it, so their order matters.
bool CheckStubImage(const Bytes& image, std::string* reason) {
  const size_t size = image.size();
  // 0x40 bytes is the size of the MZ header, whose last field, at 0x3C, gives the offset of the PE
  // header read next.
  if (size < 0x40 || image[0] != 'M' || image[1] != 'Z') {
    *reason = "it is no Windows program (it does not start with an MZ header)";
    return false;
  }
  const uint32_t pe = Get32(image.data() + 0x3C);
  // pe is compared with size first, because size - pe is unsigned and would wrap to a huge number.
  // The 24 bytes are the 4-byte signature and the 20-byte file header behind it.
  if (pe > size || size - pe < 24 || Get32(image.data() + pe) != 0x00004550) {
    *reason = "it has no PE header (an MS-DOS program, or cut short)";
    return false;
  }
  const unsigned char* header = image.data() + pe + 4;
  const uint32_t machine = Get16(header);
  const uint32_t optionalSize = Get16(header + 16);
  const uint32_t characteristics = Get16(header + 18);
  char text[160];
  // Tested before the optional header, so a 64-bit program is named by its machine (0x8664, x64)
  // and not by its magic number.
  if (machine != 0x14C) {
    std::snprintf(text, sizeof text,
                  "it is a program for machine 0x%X%s, not for 32-bit x86 (0x14C)", machine,
                  machine == 0x8664   ? " (x64)"
                  : machine == 0xAA64 ? " (ARM64)"
                                      : "");
    *reason = text;
    return false;
  }
  if (!(characteristics & 0x0002) || (characteristics & 0x2000)) {
    *reason = characteristics & 0x2000 ? "it is a DLL" : "it is no executable image";
    return false;
  }
  const size_t optional = pe + 24;
  // The last field read is the 2-byte subsystem at offset 68, so 70 bytes are enough. The
  // subtraction cannot wrap, as at least 24 bytes follow pe.
  if (optionalSize < 70 || size - optional < 70) {
    *reason = "its optional header is cut short";
    return false;
  }
  const uint32_t magic = Get16(image.data() + optional);
  if (magic != 0x10B) {
    std::snprintf(text, sizeof text, "its optional header is not PE32 (magic 0x%X%s)", magic,
                  magic == 0x20B ? ", a 64-bit image" : "");
    *reason = text;
    return false;
  }
  const uint32_t subsystem = Get16(image.data() + optional + 68);
  if (subsystem != 2) {
    std::snprintf(text, sizeof text, "its subsystem is %u%s, not 2 (Windows GUI)", subsystem,
                  subsystem == 3 ? " (a console program)" : "");
    *reason = text;
    return false;
  }
  return true;
}

void CheckPackageContent(const std::vector<PackEntry>& entries, const std::wstring& outPath,
                         PackageFindings* findings) {
  // Held by pointer so that a document stays at its address while the vector grows.
  std::vector<std::unique_ptr<XmlDocument>> documents;
  for (const PackEntry& e : entries) {
    if (IsFolderEntry(e)) continue;
    const std::wstring wide = WideName(e.name);
    // A name that cannot be converted is not judged here; the name check in the package writer
    // refuses it when names are checked.
    if (wide.empty() || !HasXmlExtension(wide)) continue;
    documents.push_back(ParseXmlEntry(e, wide, findings));
  }
  auto topLevel = [&](const wchar_t* name) -> const XmlDocument* {
    for (const auto& doc : documents) {
      if (doc->topLevel && ryxzip::EntryNameMatches(doc->entry->name.c_str(), name, CP_ACP))
        return doc.get();
    }
    return nullptr;
  };

  // The stub loads the entry named after the package; only without one
  // does it look for a ryx_package document among the rest.
  const std::wstring byName = DefinitionEntryName(outPath.c_str());
  std::vector<const XmlDocument*> definitions;
  const XmlDocument* named = byName.empty() ? nullptr : topLevel(byName.c_str());
  if (named) {
    // A named document that did not parse adds nothing here: ParseXmlEntry has already reported
    // it.
    if (named->parsed && (!named->root || std::wcscmp(named->root->GetName(), L"ryx_package"))) {
      findings->errors.push_back(
          named->At(named->root) + ": the document element is <" +
          (named->root ? ExactAnsi(named->root->GetName()) : std::string()) +
          ">; the component definition (the entry named after the package) is <ryx_package "
          "version=\"2.0.1.0\">");
    } else if (named->parsed) {
      definitions.push_back(named);
    }
  } else {
    bool unreadable = false;
    for (const auto& doc : documents) {
      // A malformed file at the top may have been the intended definition. It has its own error,
      // and a warning that there is no definition would then mislead.
      unreadable = unreadable || (doc->topLevel && !doc->parsed);
      // Documents in subfolders count here too, unlike the lookup by the package's name.
      if (doc->parsed && doc->root && std::wcscmp(doc->root->GetName(), L"ryx_package") == 0)
        definitions.push_back(doc.get());
    }
    if (definitions.empty() && !unreadable) {
      findings->warnings.push_back(
          "no component definition (" + ExactAnsi(byName) +
          ", or any .xml entry with <ryx_package version=\"2.0.1.0\">): the package can only be "
          "extracted (/extract:); started otherwise it installs nothing");
    }
  }
  for (const XmlDocument* doc : definitions) CheckDefinition(*doc, entries, findings);

  // ryx_data.xml is optional: a package without it gets no finding. One that failed to parse has
  // been reported already.
  if (const XmlDocument* data = topLevel(L"ryx_data.xml")) {
    if (data->parsed) CheckPackageData(*data, entries, findings);
  }
}

}  // namespace ryxpack
