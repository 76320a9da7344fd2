// expat's characters as the tree's wide strings. The stub's expat is built
// with XML_Char = wchar_t, 16 bits on Windows: texts are used as they come.
// The package builder's native build on a POSIX host links Debian's
// libexpatw, whose XML_Char is a 16-bit unit while wchar_t holds 32 bits:
// there each text is decoded from UTF-16 into a wide copy. Both parse with
// 16-bit output, so the callbacks get the same pieces from the same document.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

#if defined(XML_UNICODE_WCHAR_T)

// expat's reason for a failed parse, as wide text that lives as long as the
// program.
inline const wchar_t* XmlErrorText(XML_Error code) { return XML_ErrorString(code); }

class XmlText {
 public:
  explicit XmlText(const XML_Char* text, size_t count = 0) : text_(text), count_(count) {}
  const wchar_t* get() const { return text_; }
  size_t size() const { return count_; }  // the count given

 private:
  const wchar_t* text_;
  size_t count_;
};

class XmlAttributes {
 public:
  explicit XmlAttributes(const XML_Char** attributes) : attributes_(attributes) {}
  const wchar_t* const* get() const { return attributes_; }

 private:
  const wchar_t* const* attributes_;
};

#else

// Here expat's reasons are plain ASCII: widened once, kept for the program.
inline const wchar_t* XmlErrorText(XML_Error code) {
  static const std::vector<std::wstring> texts = [] {
    std::vector<std::wstring> all;
    for (int i = 0; i < 128; ++i) {
      const XML_LChar* text = XML_ErrorString(static_cast<XML_Error>(i));
      all.emplace_back(text ? std::wstring(text, text + std::char_traits<char>::length(text))
                            : std::wstring());
    }
    return all;
  }();
  const size_t index = static_cast<size_t>(code);
  return index < texts.size() && !texts[index].empty() ? texts[index].c_str() : nullptr;
}

// count 0: up to the terminating zero.
class XmlText {
 public:
  explicit XmlText(const XML_Char* text, size_t count = 0) : null_(!text) {
    if (!text) return;
    if (count == 0)
      while (text[count]) ++count;
    text_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const unsigned unit = text[i];
      const unsigned next = i + 1 < count ? text[i + 1] : 0;
      if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
        text_.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
        ++i;
      } else {
        text_.push_back(static_cast<wchar_t>(unit));
      }
    }
  }
  const wchar_t* get() const { return null_ ? nullptr : text_.c_str(); }
  size_t size() const { return text_.size(); }

 private:
  std::wstring text_;
  bool null_;
};

class XmlAttributes {
 public:
  explicit XmlAttributes(const XML_Char** attributes) {
    for (const XML_Char** a = attributes; a && *a; ++a) texts_.emplace_back(*a);
    for (const XmlText& text : texts_) pointers_.push_back(text.get());
    pointers_.push_back(nullptr);
  }
  const wchar_t* const* get() const { return pointers_.data(); }

 private:
  std::vector<XmlText> texts_;
  std::vector<const wchar_t*> pointers_;
};

#endif
