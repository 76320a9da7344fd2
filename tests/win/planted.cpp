// A library that lies only in the test programs' folder, never in the system
// folder: what a planted library beside a downloaded package would be.
#include <windows.h>

extern "C" __declspec(dllexport) int RyxPlanted() { return 1; }
