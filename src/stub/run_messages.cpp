#include "stub/run_messages.h"

#include <cwchar>

#include "ryxzip/ryxzip.h"
#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

namespace {
constexpr int kMessageChars = 4096;
}

// The string table's "%lu" would cut the numbers to 32 bits: each becomes a
// 64-bit conversion before the text is formatted.
void FormatDiskSpaceMessage(uint64_t required, uint64_t available, wchar_t* text, size_t capacity) {
  wchar_t format[kMessageChars], wide[kMessageChars];
  LoadResourceString(IDS_NO_DISK_SPACE, format, kMessageChars);
  size_t out = 0;
  for (const wchar_t* p = format; *p && out + 5 < kMessageChars; ++p) {
    if (p[0] == L'%' && p[1] == L'l' && p[2] == L'u') {
      wmemcpy(wide + out, L"%I64u", 5);
      out += 5;
      p += 2;
    } else {
      wide[out++] = *p;
    }
  }
  wide[out] = L'\0';
  win::FormatBounded(text, capacity, wide, required, available, required - available);
}

const wchar_t* ArchiveResultText(int result) {
  switch (result) {
    case ryxzip::ZIP_ERR_FAIL:
      return L"a read, the decompression, a folder or a write failed";
    case ryxzip::ZIP_ERR_NO_DATA:
      return L"the data ended early";
    case ryxzip::ZIP_ERR_SEEK:
      return L"the package file could not be read there";
    case ryxzip::ZIP_ERR_CREATE:
      return L"the file could not be created";
    case ryxzip::ZIP_ERR_NO_MEMORY:
      return L"out of memory";
    case ryxzip::ZIP_ERR_CRC:
      return L"its CRC-32 differs";
    case ryxzip::ZIP_ERR_FORMAT:
      return L"a damaged record, an unsafe name or an unsupported method";
    case ryxzip::ZIP_ERR_PARAM:
      return L"a bad parameter";
    case ryxzip::ZIP_ERR_OPEN:
      return L"the package file could not be opened";
    default:
      return L"unknown";
  }
}
