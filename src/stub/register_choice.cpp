#include "stub/register_choice.h"

#include <cstdint>
#include <cwchar>

#include "win/win.h"

namespace {

// Values are compared up to 512 bytes; a longer or missing one, or one
// that is not a plain string, does not match.
constexpr DWORD kValueBytes = 512;

bool ValueEquals(HKEY key, const wchar_t* valueName, const wchar_t* expected) {
  if (!expected || !expected[0]) return false;
  wchar_t text[kValueBytes / sizeof(wchar_t)];
  DWORD size = sizeof(text);
  if (RegGetValueW(key, nullptr, valueName, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return false;
  return wcscmp(text, expected) == 0;
}

bool IsRecordOf(HKEY componentKey, const wchar_t* subkey, const RecordIdentity& identity) {
  win::RegKey record;
  if (RegOpenKeyExW(componentKey, subkey, 0, KEY_QUERY_VALUE, record.Receive()) != ERROR_SUCCESS)
    return false;
  return ValueEquals(record.Get(), L"ComponentFileName", identity.fileName) ||
         ValueEquals(record.Get(), L"ComponentKeyExpectedPath", identity.expectedPath);
}

bool SubkeyExists(HKEY componentKey, const wchar_t* subkey) {
  win::RegKey probe;
  return RegOpenKeyExW(componentKey, subkey, 0, KEY_QUERY_VALUE, probe.Receive()) == ERROR_SUCCESS;
}

bool CopyName(const wchar_t* source, wchar_t* name, size_t capacity) {
  size_t length = wcslen(source);
  if (length >= capacity) return false;
  wmemcpy(name, source, length + 1);
  return true;
}

}  // namespace

bool ChooseRecordSubkey(HKEY componentKey, const RecordIdentity& identity, wchar_t* name,
                        size_t capacity) {
  if (!name || capacity == 0) return false;
  name[0] = L'\0';

  wchar_t record[kRecordNameChars] = {};
  bool matched = false;
  for (DWORD index = 0;;) {
    wchar_t subkey[kRecordNameChars];
    DWORD length = kRecordNameChars;
    LONG status =
        RegEnumKeyExW(componentKey, index, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) {
      // A name beyond 511 characters is no record of ours; step over it.
      ++index;
      continue;
    }
    // Anything else (the key deleted by another process answers so at every
    // index) ends the walk: going on would never reach the end.
    if (status != ERROR_SUCCESS) return false;
    if (!IsRecordOf(componentKey, subkey, identity)) {
      ++index;
      continue;
    }
    if (!matched) {
      // This package's record. Taking the first subkey whatever it held
      // would overwrite another package's record.
      wmemcpy(record, subkey, length + 1);
      matched = true;
      ++index;
      continue;
    }
    // The next subkey moves into this index once this one is gone.
    if (RegDeleteKeyW(componentKey, subkey) != ERROR_SUCCESS) ++index;
  }
  if (matched) return CopyName(record, name, capacity);

  for (uint32_t n = 0;; ++n) {
    wchar_t number[16];
    _snwprintf(number, 16, L"%u", n);
    number[15] = L'\0';
    if (!SubkeyExists(componentKey, number) || n == UINT32_MAX)
      return CopyName(number, name, capacity);
  }
}
