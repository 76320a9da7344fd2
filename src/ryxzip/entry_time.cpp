#include "ryxzip/entry_time.h"

namespace ryxzip {

bool DosStampToUtc(uint32_t dosDate, uint32_t dosTime, FILETIME* utc) {
  FILETIME stamp;
  SYSTEMTIME local, universal;
  if (!utc || !DosDateTimeToFileTime(static_cast<WORD>(dosDate), static_cast<WORD>(dosTime), &stamp) ||
      !FileTimeToSystemTime(&stamp, &local)) {
    return false;
  }
  // The zone's rule for that date, not the bias of the moment of extraction.
  return TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
         SystemTimeToFileTime(&universal, utc);
}

bool UtcToDosStamp(const FILETIME& utc, uint16_t* dosDate, uint16_t* dosTime) {
  SYSTEMTIME universal, local;
  FILETIME stamp;
  WORD date = 0, time = 0;
  if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) ||
      !SystemTimeToFileTime(&local, &stamp) || !FileTimeToDosDateTime(&stamp, &date, &time)) {
    return false;
  }
  *dosDate = date;
  *dosTime = time;
  return true;
}

}  // namespace ryxzip
