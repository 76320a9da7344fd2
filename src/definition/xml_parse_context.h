// The state that expat hands to every callback during one CRyxXMLReader::Parse.
#pragma once

#include <expat.h>

#include "definition/xml_node.h"

struct XmlParseContext {
  CRyxXMLNode* current = nullptr;   // receives new children
  CRyxXMLNode* textNode = nullptr;  // continuation text goes here, across elements
  bool capture = true;
  bool firstText = true;
  bool inCdata = false;
  XML_Parser parser = nullptr;  // to stop the parse when memory runs out
};

// Registers the element, character data and CDATA callbacks.
void InstallContentHandlers(XML_Parser parser);
// Registers the handler for encodings expat does not know ("SHIFT_JIS" only).
void InstallEncodingHandler(XML_Parser parser);
