// expat callbacks that build the CRyxXMLNode tree. The text rules keep the
// first run of character data after a start tag and glue later runs onto it
// unless they begin with whitespace, so indentation and line breaks between
// elements never become text; CDATA sections are kept whole.
#include <new>

#include "definition/xml_parse_context.h"
#include "definition/xml_text.h"

namespace {

bool IsXmlSpace(wchar_t c) { return (c >= 9 && c <= 13) || c == 32; }

XmlParseContext& Context(void* userData) { return *static_cast<XmlParseContext*>(userData); }

// Nothing may throw through expat's C frames: an allocation failure stops
// the parse, which then reports an error.
template <class Body>
void Guarded(XmlParseContext& context, Body body) {
  try {
    body();
  } catch (...) {
    XML_StopParser(context.parser, XML_FALSE);
  }
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
  XmlParseContext& context = Context(userData);
  Guarded(context, [&] {
    context.capture = true;
    context.firstText = true;
    auto* node = new CRyxXMLNode(CRyxXMLNode::KIND_ELEMENT, XmlText(name).get(),
                                 XmlAttributes(attributes).get());
    context.current->AddChild(node);
    context.current = node;
  });
}

void XMLCALL OnEndElement(void* userData, const XML_Char*) {
  XmlParseContext& context = Context(userData);
  if (context.current->GetParent()) context.current = context.current->GetParent();
}

void XMLCALL OnStartCdata(void* userData) {
  XmlParseContext& context = Context(userData);
  Guarded(context, [&] {
    context.capture = true;
    context.inCdata = true;
    auto* node = new CRyxXMLNode(CRyxXMLNode::KIND_TEXT, L"#CDATA");
    context.current->AddChild(node);
    context.current = node;
  });
}

void XMLCALL OnEndCdata(void* userData) {
  XmlParseContext& context = Context(userData);
  context.inCdata = false;
  context.capture = false;
  if (context.current->GetParent()) context.current = context.current->GetParent();
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* characters, int count) {
  XmlParseContext& context = Context(userData);
  if (count <= 0) return;
  Guarded(context, [&] {
    const XmlText text(characters, static_cast<size_t>(count));
    const wchar_t* piece = text.get();
    const size_t length = text.size();
    if (context.inCdata) {
      context.current->AppendText(piece, length);
      return;
    }
    if (!context.capture) return;
    if (context.firstText) {
      if (IsXmlSpace(piece[0])) {
        context.capture = false;
        return;
      }
      auto* node = new CRyxXMLNode(CRyxXMLNode::KIND_TEXT, L"#TEXT");
      node->SetText(piece, length);
      context.current->AddChild(node);
      context.textNode = node;
      context.firstText = false;
      return;
    }
    if (!IsXmlSpace(piece[0]) && context.textNode) context.textNode->AppendText(piece, length);
  });
}

}  // namespace

void InstallContentHandlers(XML_Parser parser) {
  XML_SetElementHandler(parser, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(parser, OnCharacterData);
  XML_SetCdataSectionHandler(parser, OnStartCdata, OnEndCdata);
}
