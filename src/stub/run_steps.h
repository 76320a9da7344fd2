// Steps of the install run kept apart from its sequence (stub.cpp): the log
// of the run and the checks made before anything is extracted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "log/cmplog.h"

// The run's first step: creates theApp.log, opens it and writes its header. False only
// for a silent run whose log could not be opened outside the
// pre-installation environment (the run then returns 0); a run that is not
// silent is told with message 709 and goes on without a log.
bool StartRunLog(bool silent);

// The install run's log, not yet opened: the main log and, with
// "/verbose_log", the verbose log named after the program. Null when there
// is no memory for it.
std::unique_ptr<CCmpLog> CreateRunLog();

// The end of every install run that started its log: the footer with the
// run's value, then the log is closed and theApp.log deleted.
void EndRunLog(int32_t value);

// The install gate: the package allows an install and names an install command.
bool InstallAllowed();

// The machine checks: WMI service, virtual guest, TPM caution, through the run
// platform's probes. False stops the run with 0 (already logged and shown).
bool PassSystemChecks(bool silent);

// Message 1003 with the required size, the free space and their difference
// written in full 64-bit decimal numbers.
void FormatDiskSpaceMessage(uint64_t required, uint64_t available, wchar_t* text, size_t capacity);
