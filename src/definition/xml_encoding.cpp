// The one encoding beyond expat's own that definitions may declare:
// "SHIFT_JIS". Single bytes map directly (half-width katakana included);
// two-byte characters go through the C library (mbstowcs) under the process
// locale, which the program's entry sets to the user's, so they come out
// right only where that locale uses code page 932.
#include <cstdlib>
#include <cwchar>

#include "definition/xml_parse_context.h"
#include "definition/xml_reader.h"
#include "definition/xml_text.h"

namespace {

enum : int { BYTE_INVALID = -1, BYTE_LEADS_PAIR = -2 };

int XMLCALL ConvertShiftJisPair(void*, const char* bytes) {
  const char pair[3] = {bytes[0], bytes[1], 0};
  wchar_t wide[2] = {};
  const size_t converted = std::mbstowcs(wide, pair, 2);
  if (converted == static_cast<size_t>(-1) || converted == 0)
    return BYTE_INVALID;  // expat then reports the document as not well-formed
  return static_cast<unsigned short>(wide[0]);
}

void FillShiftJisMap(int (&map)[256]) {
  for (int b = 0; b < 256; ++b) {
    if (b <= 0x08 || (b >= 0x10 && b <= 0x1F) || b == 0xFF)
      map[b] = BYTE_INVALID;
    else if (b <= 0x7F)
      map[b] = b;
    else if (b <= 0x9F || b >= 0xE0)
      map[b] = BYTE_LEADS_PAIR;
    else
      map[b] = 0xFF60 + (b - 0xA0);
  }
}

int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  if (!name) return XML_STATUS_ERROR;
  try {  // nothing may throw through expat's frames
    if (CompareNoCase(XmlText(name).get(), L"SHIFT_JIS") != 0) return XML_STATUS_ERROR;
  } catch (...) {
    return XML_STATUS_ERROR;
  }
  FillShiftJisMap(info->map);
  info->data = nullptr;
  info->convert = ConvertShiftJisPair;
  info->release = nullptr;
  return XML_STATUS_OK;
}

}  // namespace

void InstallEncodingHandler(XML_Parser parser) {
  XML_SetUnknownEncodingHandler(parser, OnUnknownEncoding, nullptr);
}
