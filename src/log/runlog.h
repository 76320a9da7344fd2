// The four line forms of the install run, over a CCmpLog that may be null
// (an extract run has no log: nothing is written). Announcements carry the
// name of the unit that runs the sequence, "stub", and the line of the call
// site. The name is given as such rather than as __FILE__, whose last
// component would show as "stub.cpp".
#pragma once

#include "log/cmplog.h"

// A step begins (verbose log, located).
#define RUNLOG_ANNOUNCE(log, ...)                                                            \
  do {                                                                                       \
    if (CCmpLog* runlog_ = (log))                                                            \
      runlog_->WriteLine(ROUTE_VERBOSE_LOCATED, LEVEL_NONE, L"stub", __LINE__, __VA_ARGS__); \
  } while (0)

// Completes the announced line: "Done.\r\n" or "Failed!\r\n".
#define RUNLOG_CLOSE(log, ...)                                                \
  do {                                                                        \
    if (CCmpLog* runlog_ = (log))                                             \
      runlog_->WriteLine(ROUTE_VERBOSE, LEVEL_NONE, nullptr, 0, __VA_ARGS__); \
  } while (0)

// The reason of a failure, main log only.
#define RUNLOG_ERROR(log, ...)                                              \
  do {                                                                      \
    if (CCmpLog* runlog_ = (log))                                           \
      runlog_->WriteLine(ROUTE_MAIN, LEVEL_ERROR, nullptr, 0, __VA_ARGS__); \
  } while (0)

// A message for both logs at the given level.
#define RUNLOG_REPORT(log, level, ...)                                  \
  do {                                                                  \
    if (CCmpLog* runlog_ = (log))                                       \
      runlog_->WriteLine(ROUTE_BOTH, (level), nullptr, 0, __VA_ARGS__); \
  } while (0)
