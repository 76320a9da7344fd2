// Entry names as paths: the checks that a name stays inside the folder it is
// extracted to and is no second spelling of another, and their comparison.
#pragma once

#include <cstddef>

namespace ryxzip {

// Paths built from entry names hold at most this many characters with the NUL.
constexpr size_t kPathCapacity = 260;

// True when a component of the name is one of Windows' device names (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$) in any letter case, with
// or without an extension, trailing dots or blanks: a file of that name
// would be the device.
bool HasDeviceName(const wchar_t* name);

// True when a component of the name is empty or made only of dots and
// blanks ("d//x", "d/./x", "./x", "d/ /x"); the empty end of a folder's name
// ("d/") is no component. Windows drops or trims such components, so the
// name is another name in a second spelling, which the extraction could not
// tell from it: such names are refused, as names that climb out are.
bool HasFoldedComponent(const wchar_t* name);

// Names compared as Windows compares file names: character by character,
// ordinal, with case folded. Negative, 0 or positive.
int CompareEntryNames(const wchar_t* a, const wchar_t* b);

// True when the 8-bit entry name, read in the code page, is the wide name
// but for letter case (CompareEntryNames).
bool EntryNameMatches(const char* name, const wchar_t* wanted, unsigned codePage);

}  // namespace ryxzip
