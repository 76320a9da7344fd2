#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

namespace host {
namespace {

std::string IconvName(unsigned codePage) {
  if (codePage == 65001) return "UTF-8";
  char name[16];
  std::snprintf(name, sizeof name, "CP%u", codePage);
  return name;
}

// One descriptor per direction and code page, opened once: a package of
// thousands of names converts each of them several times.
iconv_t Converter(unsigned codePage, bool toWide) {
  thread_local std::map<std::pair<unsigned, bool>, iconv_t> open;
  auto key = std::make_pair(codePage, toWide);
  auto found = open.find(key);
  if (found != open.end()) return found->second;
  const std::string name = IconvName(codePage);
  iconv_t cd = toWide ? iconv_open("WCHAR_T", name.c_str()) : iconv_open(name.c_str(), "WCHAR_T");
  open.emplace(key, cd);
  return cd;
}

bool Valid(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

}  // namespace

bool KnowsCodePage(unsigned codePage) {
  return codePage != 0 && Valid(Converter(codePage, true)) && Valid(Converter(codePage, false));
}

bool Decode(const char* bytes, size_t length, unsigned codePage, bool strict, std::wstring* out) {
  out->clear();
  iconv_t cd = Converter(codePage, true);
  if (!Valid(cd)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  wchar_t buffer[256];
  while (inLeft > 0) {
    char* to = reinterpret_cast<char*>(buffer);
    size_t toLeft = sizeof buffer;
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    out->append(buffer, reinterpret_cast<wchar_t*>(to) - buffer);
    if (done != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (strict) return false;
    out->push_back(L'\uFFFD');  // an invalid or cut sequence: one byte passed over
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

bool Encode(const wchar_t* text, size_t length, unsigned codePage, std::string* out) {
  out->clear();
  iconv_t cd = Converter(codePage, false);
  if (!Valid(cd)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text));
  size_t inLeft = length * sizeof(wchar_t);
  char buffer[512];
  while (inLeft > 0) {
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    out->append(buffer, to - buffer);
    if (done == static_cast<size_t>(-1) && errno != E2BIG) return false;
    // iconv counts the characters it converted inexactly.
    if (done != static_cast<size_t>(-1) && done > 0) return false;
  }
  // Flush the shift state of stateful code pages.
  char* to = buffer;
  size_t toLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &to, &toLeft);
  out->append(buffer, to - buffer);
  // A character that only maps one way reads back as another one.
  std::wstring back;
  return Decode(out->data(), out->size(), codePage, true, &back) &&
         back.compare(0, std::wstring::npos, text, length) == 0;
}

}  // namespace host
