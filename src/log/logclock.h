// The log's date and time texts for a given moment. Private to the log; the
// public FormatLogDateTime and FormatLogTime pass the current local time.
#pragma once

#include <windows.h>

#include <cstddef>

namespace cmplog {

bool FormatLogDateTimeOf(const SYSTEMTIME& moment, wchar_t* buffer, std::size_t capacity);
bool FormatLogTimeOf(const SYSTEMTIME& moment, wchar_t* buffer, std::size_t capacity);

}  // namespace cmplog
