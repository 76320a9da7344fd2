// SOURCE_DATE_EPOCH, the reproducible-builds convention: a build that sets
// it gets no entry time later than that moment, and times written as UTC,
// so the bytes do not depend on when or in which time zone it ran.
#pragma once

#include <cstdint>

namespace ryxpack {

// The earliest moment an archive entry can hold: 1980-01-01 00:00:00.
constexpr int64_t kEarliestDosTime = 315532800;

// Decimal seconds since 1970-01-01 00:00:00 UTC, digits only (blanks around
// them allowed); false for anything else or a value past 2107.
bool ParseSourceDateEpoch(const wchar_t* text, int64_t* seconds);

// The moment as a DOS date and time of its UTC calendar date; false before
// 1980 or after 2107. The seconds are halved, as DOS stores them.
bool DosStampOfUnixTime(int64_t seconds, uint16_t* date, uint16_t* time);

}  // namespace ryxpack
