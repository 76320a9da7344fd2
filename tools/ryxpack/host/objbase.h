// Part of the Win32 stand-in of the native builder: see windows.h.
#pragma once

#include <windows.h>
