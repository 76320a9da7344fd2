// Entry times. A DOS date and time is the local time of that date: it is
// converted with the daylight-saving offset in force on that date, not with
// today's (as Info-ZIP's unzip and zip do).
#pragma once

#include <windows.h>

#include <cstdint>

namespace ryxzip {

// The entry's DOS stamp as a UTC file time; false for a stamp that is no date.
bool DosStampToUtc(uint32_t dosDate, uint32_t dosTime, FILETIME* utc);

// A UTC file time as the DOS stamp of its local time; false outside the
// years a DOS stamp holds (1980 to 2107).
bool UtcToDosStamp(const FILETIME& utc, uint16_t* dosDate, uint16_t* dosTime);

}  // namespace ryxzip
