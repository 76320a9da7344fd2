// The install run's log session: the main log and, with "/verbose_log",
// the verbose log named after the program, from header to footer.
#pragma once

#include <cstdint>
#include <memory>

#include "log/cmplog.h"

class Prompter;
struct RunOptions;

// The log, not yet opened. Null when there is no memory for it.
std::unique_ptr<CCmpLog> CreateRunLog(const RunOptions& options);

// Opens the log and writes its header. False only for a silent run whose
// log could not be opened outside the pre-installation environment (the run
// then returns 0); a run that is not silent is told with message 709 and
// goes on without a log.
bool StartRunLog(CCmpLog& log, const RunOptions& options, Prompter& prompter);

// The end of every session that started: the footer with the run's value,
// then the log is closed.
void EndRunLog(CCmpLog& log, int32_t value);

// A session of its own for what happened outside any run (the package file
// that is not the program's, a main window that could not be made): `line`
// as an error entry, then the footer with 0. Nothing is shown; out of memory
// ends the lines where they got to.
void LogSessionWithoutRun(const RunOptions& options, const wchar_t* line);
