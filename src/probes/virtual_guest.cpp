// Virtual-guest probe: two manufacturer texts against a fixed table.
#include <cwchar>

#include "probes/probes.h"

// Last: it retires the unbounded string functions of the headers before it.
#include <strsafe.h>

namespace probes {
namespace {

struct GuestRow {
  int source;  // 0 computer-system manufacturer, 1 BIOS manufacturer
  const wchar_t* pattern;
};

// Compared in this order. The patterns carry no trailing blanks, so they
// need no trimming.
constexpr GuestRow kGuestRows[] = {
    {0, L"Microsoft Corporation"},
    {0, L"VMWare"},
    {1, L"Xen"},
};

}  // namespace

bool IsVirtualGuest(const wchar_t* computerSystemManufacturer, const wchar_t* biosManufacturer) {
  const wchar_t* sources[2] = {computerSystemManufacturer, biosManufacturer};
  for (const GuestRow& row : kGuestRows) {
    wchar_t work[255] = {};
    // A longer text is cut: manufacturer names are short.
    if (sources[row.source]) StringCchCopyW(work, 255, sources[row.source]);
    if (FindTextNoCase(TrimTrailingSpace(work), row.pattern) >= 0) return true;
  }
  return false;
}

VirtualGuestProbe::VirtualGuestProbe() {
  if (!Connect(L"ROOT\\CIMV2") || !Query(L"Win32_ComputerSystem")) return;
  const bool readSystem = ReadProperty(L"Manufacturer", texts_.computerSystem, 0);
  ReleaseResults();
  // The BIOS is asked only when the computer system answered.
  if (!readSystem || !Query(L"Win32_BIOS")) return;
  ReadProperty(L"Manufacturer", texts_.bios, 0);
}

VirtualGuestProbe::VirtualGuestProbe(const wchar_t* computerSystemManufacturer,
                                     const wchar_t* biosManufacturer)
    : WmiClient(NoWmi{}) {
  if (computerSystemManufacturer) {
    StringCchCopyW(texts_.computerSystem, kTextChars, computerSystemManufacturer);
  }
  if (biosManufacturer) StringCchCopyW(texts_.bios, kTextChars, biosManufacturer);
}

VirtualGuestProbe::~VirtualGuestProbe() = default;

bool VirtualGuestProbe::IsVirtualGuest() const {
  return probes::IsVirtualGuest(texts_.computerSystem, texts_.bios);
}

}  // namespace probes
