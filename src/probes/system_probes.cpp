// The real answers behind SystemProbes.
#include <cstring>
#include <new>

#include "probes/probes.h"

namespace probes {

WmiSystemProbes::WmiSystemProbes() = default;
WmiSystemProbes::~WmiSystemProbes() = default;

bool WmiSystemProbes::IsWmiServiceRunning() { return probes::IsWmiServiceRunning(L""); }

void WmiSystemProbes::ReadManufacturers(ManufacturerTexts& texts) {
  guest_.reset();
  guest_.reset(new (std::nothrow) VirtualGuestProbe());
  if (guest_) {
    texts = guest_->Texts();
  } else {
    std::memset(&texts, 0, sizeof(texts));
  }
}

void WmiSystemProbes::ReadSmbiosTable(std::vector<BYTE>& bytes) {
  bytes.clear();
  {
    SmbiosTable table;
    if (table.Data()) {
      try {
        bytes.assign(table.Data(), table.Data() + table.Size());
      } catch (const std::bad_alloc&) {
        bytes.clear();  // no memory for the answer: as if there were no table
      }
    }
  }
  // The table goes first, then the guest probe, as the two clients of a run.
  guest_.reset();
}

}  // namespace probes
