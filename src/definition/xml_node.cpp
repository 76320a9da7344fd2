#include "definition/xml_node.h"

#include <cwchar>

CRyxXMLNode::CRyxXMLNode(int kind, const wchar_t* name, const wchar_t* const* attributes)
    : kind(kind), name(name ? name : L"") {
  for (const wchar_t* const* a = attributes; a && a[0]; a += 2) {
    this->attributes.emplace_back(a[0]);
    this->attributes.emplace_back(a[1] ? a[1] : L"");
  }
}

// A node owns its subtree and the rest of its sibling list. Long sibling
// lists (and deep nesting) would exhaust the stack if each node deleted the
// next, so the destructor flattens everything it owns into one work list
// and deletes the nodes one by one, each already stripped of its links.
CRyxXMLNode::~CRyxXMLNode() {
  CRyxXMLNode* work = firstChild;
  if (work) {
    CRyxXMLNode* tail = work;
    while (tail->nextSibling) tail = tail->nextSibling;
    tail->nextSibling = nextSibling;
  } else {
    work = nextSibling;
  }
  firstChild = nullptr;
  nextSibling = nullptr;

  while (work) {
    CRyxXMLNode* node = work;
    work = node->nextSibling;
    node->nextSibling = nullptr;
    if (CRyxXMLNode* children = node->firstChild) {
      CRyxXMLNode* tail = children;
      while (tail->nextSibling) tail = tail->nextSibling;
      tail->nextSibling = work;
      work = children;
      node->firstChild = nullptr;
    }
    delete node;
  }
}

const wchar_t* CRyxXMLNode::GetAttribute(const wchar_t* attributeName) const {
  if (!attributeName) return nullptr;
  for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
    if (attributes[i] == attributeName) return attributes[i + 1].c_str();
  }
  return nullptr;
}

CRyxXMLNode* CRyxXMLNode::FindChildByName(const wchar_t* childName) const {
  for (CRyxXMLNode* node = firstChild; node && childName; node = node->nextSibling) {
    if (node->name == childName) return node;
  }
  return nullptr;
}

CRyxXMLNode* CRyxXMLNode::FindNextSiblingByName(const wchar_t* siblingName) const {
  for (CRyxXMLNode* node = nextSibling; node && siblingName; node = node->nextSibling) {
    if (node->name == siblingName) return node;
  }
  return nullptr;
}

void CRyxXMLNode::AddChild(CRyxXMLNode* child) {
  child->nextSibling = firstChild;
  child->parent = this;
  firstChild = child;
}

void CRyxXMLNode::SetText(const wchar_t* characters, size_t count) {
  text.assign(characters, count);
  hasText = true;
}

void CRyxXMLNode::AppendText(const wchar_t* characters, size_t count) {
  text.append(characters, count);
  hasText = true;
}
