// A parsed XML document held as a CRyxXMLNode tree, built by expat with
// 16-bit characters from one complete memory buffer. Read-only: there is no
// writer. Lookups answer nothing until a Parse has succeeded.
#pragma once

#include <cstddef>

#include "definition/xml_node.h"

class CRyxXMLReader {
 public:
  enum : int { PARSE_OK = 0, PARSE_FAILED = 5 };

  CRyxXMLReader();
  virtual ~CRyxXMLReader();
  CRyxXMLReader(const CRyxXMLReader&) = delete;
  CRyxXMLReader& operator=(const CRyxXMLReader&) = delete;

  void Reset();
  void Clear();
  // data: a whole document in any encoding expat knows, or "SHIFT_JIS".
  int Parse(const void* data, size_t length);
  bool IsLoaded() const { return loaded; }

  // parent none means the root. The attribute filter applies only when both
  // attributeName and attributeValue are given; the value matches without
  // regard to case, names always match exactly.
  CRyxXMLNode* FindChild(const CRyxXMLNode* parent, const wchar_t* childName,
                         const wchar_t* attributeName = nullptr,
                         const wchar_t* attributeValue = nullptr) const;

  const CRyxXMLNode* GetRoot() const { return root; }

  // Where the last Parse failed, as expat saw it: line from 1, column from
  // 0, and expat's reason; line 0 when the failure was none of the text's.
  struct ParseFailure {
    unsigned long line = 0;
    unsigned long column = 0;
    const wchar_t* reason = L"";
  };
  const ParseFailure& GetParseFailure() const { return failure; }

 private:
  ParseFailure failure;
  CRyxXMLNode* root = nullptr;  // owned; "#DOCROOT"
  bool loaded = false;
};

// Compares the strings character by character, each upper-cased under the
// process locale (which the program's entry sets): negative, 0 or positive.
int CompareNoCase(const wchar_t* a, const wchar_t* b);
