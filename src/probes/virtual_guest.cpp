// Virtual-guest probe: the machine's maker texts against a fixed table.
#include <cwchar>

#include "probes/probes.h"

// Last: it retires the unbounded string functions of the headers before it.
#include <strsafe.h>

namespace probes {
namespace {

struct GuestRow {
  int source;  // 0 computer-system manufacturer, 1 BIOS manufacturer
  const wchar_t* pattern;
  // Also required in the computer system's model, or null. That maker sells
  // laptops and tablets too; only its hypervisor reports this model.
  const wchar_t* model;
};

// Compared in this order. The patterns carry no trailing blanks, so they
// need no trimming.
constexpr GuestRow kGuestRows[] = {
    {0, L"Microsoft Corporation", L"Virtual Machine"},
    {0, L"VMWare", nullptr},
    {1, L"Xen", nullptr},
};

// The text, trimmed, contains the pattern (ignoring case); null and empty
// texts never do.
bool Contains(const wchar_t* text, const wchar_t* pattern) {
  wchar_t work[255] = {};
  // A longer text is cut: manufacturer and model names are short.
  if (text) StringCchCopyW(work, 255, text);
  return FindTextNoCase(TrimTrailingSpace(work), pattern) >= 0;
}

}  // namespace

bool IsVirtualGuest(const wchar_t* computerSystemManufacturer, const wchar_t* computerSystemModel,
                    const wchar_t* biosManufacturer) {
  const wchar_t* sources[2] = {computerSystemManufacturer, biosManufacturer};
  for (const GuestRow& row : kGuestRows) {
    if (Contains(sources[row.source], row.pattern) &&
        (!row.model || Contains(computerSystemModel, row.model))) {
      return true;
    }
  }
  return false;
}

VirtualGuestProbe::VirtualGuestProbe() {
  if (!Connect(L"ROOT\\CIMV2") || !Query(L"Win32_ComputerSystem")) return;
  const bool readSystem = ReadProperty(L"Manufacturer", texts_.computerSystem, 0);
  // A model that cannot be read stays empty: no row then needs it to match.
  if (readSystem) ReadProperty(L"Model", texts_.computerSystemModel, 0);
  ReleaseResults();
  // The BIOS is asked only when the computer system answered.
  if (!readSystem || !Query(L"Win32_BIOS")) return;
  ReadProperty(L"Manufacturer", texts_.bios, 0);
}

VirtualGuestProbe::VirtualGuestProbe(const wchar_t* computerSystemManufacturer,
                                     const wchar_t* computerSystemModel,
                                     const wchar_t* biosManufacturer)
    : WmiClient(NoWmi{}) {
  if (computerSystemManufacturer) {
    StringCchCopyW(texts_.computerSystem, kTextChars, computerSystemManufacturer);
  }
  if (computerSystemModel)
    StringCchCopyW(texts_.computerSystemModel, kTextChars, computerSystemModel);
  if (biosManufacturer) StringCchCopyW(texts_.bios, kTextChars, biosManufacturer);
}

VirtualGuestProbe::~VirtualGuestProbe() = default;

bool VirtualGuestProbe::IsVirtualGuest() const {
  return probes::IsVirtualGuest(texts_.computerSystem, texts_.computerSystemModel, texts_.bios);
}

}  // namespace probes
