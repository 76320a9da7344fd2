#include "definition/xml_reader.h"

#include <climits>
#include <cwctype>
#include <memory>
#include <new>

#include "definition/xml_parse_context.h"
#include "definition/xml_text.h"

namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserOwner = std::unique_ptr<XML_ParserStruct, ParserFree>;

}  // namespace

CRyxXMLReader::CRyxXMLReader() { Reset(); }

CRyxXMLReader::~CRyxXMLReader() { Clear(); }

void CRyxXMLReader::Reset() {
  if (loaded || root) Clear();
  // The node's own texts are allocated as it is built: when memory runs
  // out there is no root, and Parse fails.
  try {
    root = new CRyxXMLNode(CRyxXMLNode::KIND_ELEMENT, L"#DOCROOT");
  } catch (const std::bad_alloc&) {
    root = nullptr;
  }
}

void CRyxXMLReader::Clear() {
  delete root;
  root = nullptr;
  loaded = false;
}

int CRyxXMLReader::Parse(const void* data, size_t length) {
  Reset();
  failure = ParseFailure();
  // expat takes an int length; a document of 2 GiB is no definition.
  if (!root || (!data && length) || length > static_cast<size_t>(INT_MAX)) return PARSE_FAILED;

  ParserOwner parser(XML_ParserCreate(nullptr));
  if (!parser) return PARSE_FAILED;

  XmlParseContext context;
  context.current = root;
  context.parser = parser.get();
  XML_SetUserData(parser.get(), &context);
  InstallContentHandlers(parser.get());
  InstallEncodingHandler(parser.get());

  const XML_Status status =
      XML_Parse(parser.get(), static_cast<const char*>(data), static_cast<int>(length), XML_TRUE);
  if (status != XML_STATUS_OK) {
    const XML_Error code = XML_GetErrorCode(parser.get());
    failure.line = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get()));
    failure.column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser.get()));
    const wchar_t* reason = XmlErrorText(code);
    failure.reason = reason ? reason : L"";
    return PARSE_FAILED;
  }
  parser.reset();
  loaded = true;
  return PARSE_OK;
}

CRyxXMLNode* CRyxXMLReader::FindChild(const CRyxXMLNode* parent, const wchar_t* childName,
                                      const wchar_t* attributeName,
                                      const wchar_t* attributeValue) const {
  if (!loaded || !childName) return nullptr;
  const CRyxXMLNode* from = parent ? parent : root;
  if (!from) return nullptr;
  const bool filtered = attributeName && attributeValue;
  // The element's name and the attribute's name are matched exactly, code
  // unit by code unit; only the attribute's value matches without regard
  // to case (CompareNoCase).
  for (CRyxXMLNode* node = from->GetFirstChild(); node; node = node->GetNextSibling()) {
    if (std::wcscmp(node->GetName(), childName) != 0) continue;
    if (!filtered) return node;
    const wchar_t* value = node->GetAttribute(attributeName);
    if (value && CompareNoCase(value, attributeValue) == 0) return node;
  }
  return nullptr;
}

// One character at a time, each upper-cased by towupper under the process
// locale's character type; the first that differs decides. Which letters
// fold is the locale's: the program's entry sets the user's locale, while
// the C locale a program starts in folds only a-z (the native ryxpack's
// stand-in for towupper folds by one fixed table). (Archive entry names are
// compared elsewhere, ordinally and without a locale:
// ryxzip::CompareEntryNames.)
int CompareNoCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    const wint_t ua = std::towupper(*a);
    const wint_t ub = std::towupper(*b);
    // The terminating zero takes part: "a" against "AB" ties on A, then 0 < B gives -1, so neither
    // string is read past its end.
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
}
