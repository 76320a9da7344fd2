// Date and time texts of the log: the system locale's short date and its
// time format, always in 24 hours and without the AM/PM marker.
#include <cstdio>

#include "log/cmplog.h"
#include "log/logclock.h"
#include "win/win.h"

namespace {

int ClampCapacity(std::size_t capacity) {
  return capacity > 0x7fffffff ? 0x7fffffff : static_cast<int>(capacity);
}

}  // namespace

namespace cmplog {

bool FormatLogDateTimeOf(const SYSTEMTIME& moment, wchar_t* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = L'\0';
  wchar_t date[128];
  wchar_t time[128];
  if (GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &moment, nullptr, date, 128) <= 0 ||
      !FormatLogTimeOf(moment, time, 128))
    return false;
  return win::FormatBounded(buffer, capacity, L"%s %s", date, time);
}

// The locale's time format without the AM/PM marker, in 24 hours.
bool FormatLogTimeOf(const SYSTEMTIME& moment, wchar_t* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = L'\0';
  return GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT, &moment,
                        nullptr, buffer, ClampCapacity(capacity)) > 0;
}

}  // namespace cmplog

bool FormatLogDateTime(wchar_t* buffer, std::size_t capacity) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return cmplog::FormatLogDateTimeOf(now, buffer, capacity);
}

bool FormatLogTime(wchar_t* buffer, std::size_t capacity) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return cmplog::FormatLogTimeOf(now, buffer, capacity);
}
