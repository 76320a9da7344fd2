// One node of a parsed XML document: an element (also the document root) or
// a piece of character data. Children are kept head-first, so a parent's
// list runs opposite to document order and every lookup that walks it from
// the head finds the element written last.
#pragma once

#include <string>
#include <vector>

class CRyxXMLNode {
 public:
  enum Kind : int { KIND_ELEMENT = 0, KIND_TEXT = 1 };

  // attributes: alternating names and values as the parser reports them.
  CRyxXMLNode(int kind, const wchar_t* name, const wchar_t* const* attributes = nullptr);
  virtual ~CRyxXMLNode();
  CRyxXMLNode(const CRyxXMLNode&) = delete;
  CRyxXMLNode& operator=(const CRyxXMLNode&) = delete;

  int GetKind() const { return kind; }
  const wchar_t* GetName() const { return name.c_str(); }
  const wchar_t* GetText() const { return hasText ? text.c_str() : nullptr; }
  CRyxXMLNode* GetFirstChild() const { return firstChild; }
  CRyxXMLNode* GetNextSibling() const { return nextSibling; }
  CRyxXMLNode* GetParent() const { return parent; }

  // Exact, case-sensitive name matches.
  const wchar_t* GetAttribute(const wchar_t* attributeName) const;
  CRyxXMLNode* FindChildByName(const wchar_t* childName) const;
  CRyxXMLNode* FindNextSiblingByName(const wchar_t* siblingName) const;

  // Used by the parser callbacks only.
  void AddChild(CRyxXMLNode* child);
  void SetText(const wchar_t* characters, size_t count);
  void AppendText(const wchar_t* characters, size_t count);

 private:
  int kind;
  std::wstring name;
  std::vector<std::wstring> attributes;  // empty: the element has none
  std::wstring text;
  bool hasText = false;
  CRyxXMLNode* nextSibling = nullptr;  // owned
  CRyxXMLNode* firstChild = nullptr;   // owned
  CRyxXMLNode* parent = nullptr;
};
