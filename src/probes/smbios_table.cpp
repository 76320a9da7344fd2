// SMBIOS structure table: an owned copy and a walk that stays inside it.
//
// Structure layout (SMBIOS standard), as WMI delivers the structures one
// after another with no table header:
//   offset 0  type (127 ends the table)
//   offset 1  length of the formatted area, header included (at least 4)
//   offset 2  handle, 2 bytes
//   offset 4  formatted data, length - 4 bytes
//   length    string set, ended by two consecutive zero bytes
#include <cstring>
#include <new>

#include "probes/probes.h"

namespace probes {
namespace {

constexpr size_t kHeaderSize = 4;

}  // namespace

SmbiosTable::SmbiosTable() {
  if (!Connect(L"ROOT\\WMI") || !Query(L"MSSmBios_RawSMBiosTables")) return;
  LONG size = 0;
  if (!ReadProperty(L"Size", &size, 0) || size < 0) return;
  // The extra zero byte guarantees a terminator after the last string set.
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[static_cast<size_t>(size) + 1]);
  if (!copy) return;
  std::memset(copy.get(), 0, static_cast<size_t>(size) + 1);
  if (!ReadProperty(L"SMBiosData", copy.get(), static_cast<DWORD>(size))) return;
  size_ = static_cast<DWORD>(size);
  copy_ = std::move(copy);
  end_ = copy_.get() + size_ + 1;
}

SmbiosTable::SmbiosTable(const BYTE* bytes, size_t size) : WmiClient(NoWmi{}) {
  if (size >= MAXDWORD || (size > 0 && !bytes)) return;
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size + 1]);
  if (!copy) return;
  if (size > 0) std::memcpy(copy.get(), bytes, size);
  copy[size] = 0;
  size_ = static_cast<DWORD>(size);
  copy_ = std::move(copy);
  end_ = copy_.get() + size_ + 1;
}

SmbiosTable::~SmbiosTable() = default;

const BYTE* SmbiosTable::FindStructure(BYTE type) const {
  if (!copy_) return nullptr;
  const BYTE* at = copy_.get();
  if (at[0] == kSmbiosEndOfTable) return nullptr;
  while (at < end_) {
    // The header and the whole formatted area must lie inside the copy;
    // a shorter length is malformed and would not move the walk on.
    if (static_cast<size_t>(end_ - at) < kHeaderSize + 1) return nullptr;
    const BYTE length = at[1];
    if (length < kHeaderSize || length > end_ - at) return nullptr;
    if (at[0] == type) return at;
    at += length;
    // String set: up to and past the first pair of zero bytes.
    for (;;) {
      if (end_ - at < 2) return nullptr;
      if (at[0] == 0 && at[1] == 0) break;
      ++at;
    }
    at += 2;
    if (at < end_ && at[0] == kSmbiosEndOfTable) return nullptr;
  }
  return nullptr;
}

BYTE GetTpmState(const BYTE* structure) {
  return structure ? static_cast<BYTE>(structure[4] & 7) : 0;
}

}  // namespace probes
