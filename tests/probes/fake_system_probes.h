// Supplied machine answers for tests of the install sequence: a running or
// stopped WMI service, any maker texts, any SMBIOS table.
#pragma once

#include <cwchar>
#include <string>
#include <vector>

#include "probes/probes.h"

namespace probes_test {

class FakeSystemProbes final : public probes::SystemProbes {
 public:
  bool wmiRunning = true;
  std::wstring computerSystem = L"The Wine Project";
  std::wstring model = L"Wine";
  std::wstring bios = L"The Wine Project";
  std::vector<BYTE> smbios;
  int asked = 0;  // answers given, to check that a stopped run asked no further

  bool IsWmiServiceRunning() override {
    ++asked;
    return wmiRunning;
  }
  void ReadManufacturers(probes::ManufacturerTexts& texts) override {
    ++asked;
    texts = {};
    wcsncpy(texts.computerSystem, computerSystem.c_str(), probes::WmiClient::kTextChars - 1);
    wcsncpy(texts.bios, bios.c_str(), probes::WmiClient::kTextChars - 1);
    wcsncpy(texts.computerSystemModel, model.c_str(), probes::WmiClient::kTextChars - 1);
  }
  void ReadSmbiosTable(std::vector<BYTE>& bytes) override {
    ++asked;
    bytes = smbios;
  }
};

// A small SMBIOS table: a BIOS structure, the type-224 structure with the
// TPM state, the end-of-table structure.
inline std::vector<BYTE> SmbiosWithTpmState(BYTE state) {
  return {0,
          5,
          0,
          0,
          1,
          'B',
          'I',
          'O',
          'S',
          0,
          0,
          probes::kTpmStructureType,
          5,
          1,
          0,
          state,
          0,
          0,
          probes::kSmbiosEndOfTable,
          4,
          2,
          0,
          0,
          0};
}

}  // namespace probes_test
