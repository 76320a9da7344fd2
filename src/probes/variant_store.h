// Inside the probes folder: how a WMI property value lands in an output.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace probes {

// Text: copied into WmiClient::kTextChars wide characters (a longer text is
// cut). 32-bit integer: a LONG at the start of the output. Byte array: the
// elements from index 0 upward, at most `capacity` bytes. Any other type
// leaves the output as it was.
void StoreValue(const VARIANT& value, void* output, DWORD capacity);

}  // namespace probes
