// The checks of an install run before anything is extracted: the package
// allows an install, and the machine is one it may run on.
#pragma once

class RyxPkg;
struct RunContext;

// The install gate: the package allows an install and names an install command.
bool InstallAllowed(const RyxPkg& package);

// The machine checks: WMI service, virtual guest, TPM caution, through the
// run platform's probes. False stops the run with 0 (already logged and
// shown).
bool PassSystemChecks(RunContext& run);
