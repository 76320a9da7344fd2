// Walking a fixed element path from the document root, one FindChild per
// step, and reading an element's text: the character data of its first child.
#pragma once

#include <initializer_list>

#include "definition/xml_reader.h"

inline CRyxXMLNode* WalkPath(const CRyxXMLReader& document, const CRyxXMLNode* from,
                             std::initializer_list<const wchar_t*> path) {
  CRyxXMLNode* node = nullptr;
  const CRyxXMLNode* parent = from;
  for (const wchar_t* step : path) {
    node = document.FindChild(parent, step);
    if (!node) return nullptr;
    parent = node;
  }
  return node;
}

inline const wchar_t* TextOf(const CRyxXMLNode* element) {
  if (!element) return nullptr;
  const CRyxXMLNode* first = element->GetFirstChild();
  return first && first->GetKind() == CRyxXMLNode::KIND_TEXT ? first->GetText() : nullptr;
}

inline const wchar_t* AttributeOf(const CRyxXMLNode* element, const wchar_t* name) {
  return element ? element->GetAttribute(name) : nullptr;
}
