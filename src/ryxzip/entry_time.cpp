#include "ryxzip/entry_time.h"

namespace ryxzip {

namespace {

// The zone's rule of that year (rules change: summer time in the US began
// in April until 2006); the current rule when the system has none apart.
// The rule is read from the registry, far slower than the conversion, and
// the entries of a package come from few years: the last one is kept, per
// thread, as extractions may run on several.
const TIME_ZONE_INFORMATION* RuleOfYear(WORD year, TIME_ZONE_INFORMATION* rule) {
  struct Kept {
    WORD year = 0;
    bool found = false;
    TIME_ZONE_INFORMATION rule;
  };
  thread_local Kept kept;
  if (kept.year != year) {
    kept.found = GetTimeZoneInformationForYear(year, nullptr, &kept.rule) != FALSE;
    kept.year = year;
  }
  if (!kept.found) return nullptr;
  *rule = kept.rule;
  return rule;
}

}  // namespace

bool DosStampToUtc(uint32_t dosDate, uint32_t dosTime, FILETIME* utc) {
  FILETIME stamp;
  SYSTEMTIME local, universal;
  if (!utc ||
      !DosDateTimeToFileTime(static_cast<WORD>(dosDate), static_cast<WORD>(dosTime), &stamp) ||
      !FileTimeToSystemTime(&stamp, &local)) {
    return false;
  }
  // The offset of that date, not the bias of the moment of extraction.
  TIME_ZONE_INFORMATION rule;
  return TzSpecificLocalTimeToSystemTime(RuleOfYear(local.wYear, &rule), &local, &universal) &&
         SystemTimeToFileTime(&universal, utc);
}

bool UtcToDosStamp(const FILETIME& utc, uint16_t* dosDate, uint16_t* dosTime) {
  SYSTEMTIME universal, local;
  FILETIME stamp;
  WORD date = 0, time = 0;
  TIME_ZONE_INFORMATION rule;
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(RuleOfYear(universal.wYear, &rule), &universal, &local) ||
      !SystemTimeToFileTime(&local, &stamp) || !FileTimeToDosDateTime(&stamp, &date, &time)) {
    return false;
  }
  *dosDate = date;
  *dosTime = time;
  return true;
}

}  // namespace ryxzip
