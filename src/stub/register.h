// Records an installed component: a copy of its definition in the fixed
// folder on the system drive and a numbered record under
// HKLM\Software\Brelmont\Kestrin\BrelmontRevisionManagement\<software key>.
#pragma once

#include <cstdint>

// Reads theApp.package and writes through theApp.log. Records only for the
// values 1 and 2; any other value returns true at once and logs nothing.
// definitionEntryName: the extracted definition file, relative to the
// current folder (the working folder); empty or null copies nothing.
// True: recorded or nothing to record. False: the copy folder, the software
// key name or a registry key could not be had (logged).
bool RegisterComponent(const wchar_t* definitionEntryName, int32_t value);
