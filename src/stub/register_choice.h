// Which numbered subkey of a component key holds this package's record.
#pragma once

#include <windows.h>

#include <cstddef>

// Subkey names as enumerated are read up to 511 characters.
inline constexpr size_t kRecordNameChars = 512;

// The identity a record is recognised by. An empty or absent text never
// matches, so that packages without it are not taken for one another.
struct RecordIdentity {
  const wchar_t* fileName;      // "ComponentFileName"
  const wchar_t* expectedPath;  // "ComponentKeyExpectedPath"
};

// Walks the subkeys by index: the first one that matches holds the record,
// later ones that match are deleted as duplicates. Without any match the
// record is the smallest free decimal number. A record of another package is
// never rewritten, also when it is the first subkey. False when the name
// does not fit `name` (capacity in characters) or the subkeys cannot be
// walked to their end (the component key was deleted meanwhile).
bool ChooseRecordSubkey(HKEY componentKey, const RecordIdentity& identity, wchar_t* name,
                        size_t capacity);
