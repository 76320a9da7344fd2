/*
 * Reads a moment given as decimal seconds since 1970 and turns such moments into DOS date and time
 * stamps by plain arithmetic in UTC, with no time zone lookup. Parser and converter share one
 * upper limit, and both leave their outputs untouched when they refuse.
 */
#include "ryxpack/source_date.h"

#include <cwctype>

namespace ryxpack {
namespace {

constexpr int64_t kLatestDosTime = 4354819199;  // 2107-12-31 23:59:59

// Days since 1970-01-01 to the civil date (Howard Hinnant's algorithm).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  // Counts from 0000-03-01, so a leap day ends its year. Day 0 gives era 4, doe 135080, yoe 369,
  // doy 306 and mp 10, hence 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

bool ParseSourceDateEpoch(const wchar_t* text, int64_t* seconds) {
  if (!text) return false;
  while (std::iswspace(*text)) ++text;
  if (*text < L'0' || *text > L'9') return false;
  int64_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10 + (*text - L'0');
    // Checked after each digit, so a long run of digits cannot overflow value.
    if (value > kLatestDosTime) return false;
  }
  while (std::iswspace(*text)) ++text;
  if (*text) return false;
  *seconds = value;
  return true;
}

bool DosStampOfUnixTime(int64_t seconds, uint16_t* date, uint16_t* time) {
  if (seconds < kEarliestDosTime || seconds > kLatestDosTime) return false;
  const int64_t days = seconds / 86400;
  const unsigned rest = static_cast<unsigned>(seconds % 86400);
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  *date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  *time = static_cast<uint16_t>((rest / 3600) << 11 | (rest / 60 % 60) << 5 | (rest % 60) / 2);
  return true;
}

}  // namespace ryxpack
