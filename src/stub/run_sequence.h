// The install and extract run on the package: the fixed order of its steps,
// their log lines, and what each failure leaves behind.
#pragma once

#include "stub/run_context.h"

// One run: an install run (run.install) opens its own log session, passes
// the gate and the machine checks, extracts into a working folder, runs the
// setup utility and records the component; an extract run only extracts
// (into run.folder, or a folder the user picks). Everything shown or asked
// goes through run.prompter, every machine answer comes from run.platform.
RunOutcome RunSequence(RunContext& run);
