// System probes: WMI queries, the WMI service, virtual-guest and
// pre-installation-environment checks, and the TPM state from the SMBIOS
// table. Probes never log or show anything; the install sequence does.
//
// How the install sequence uses this folder. It holds one SystemProbes
// (WmiSystemProbes in the product; a test passes its own) for the checks and
// asks in this order, after the log header and before anything is
// extracted; the log lines and message boxes around each step are its own:
//
//   1. WMI service:   if (!probes.IsWmiServiceRunning()) -> message 1051, run ends.
//   2. Virtual guest: ManufacturerTexts m; probes.ReadManufacturers(m);
//                     (always asked; only the comparison depends on the package)
//                     if (!virtualizationAllowed &&
//                         IsVirtualGuest(m.computerSystem, m.computerSystemModel, m.bios))
//                       -> message 1050, run ends.
//   3. TPM:           std::vector<BYTE> bytes; probes.ReadSmbiosTable(bytes);
//                     SmbiosTable table(bytes.data(), bytes.size());
//                     const BYTE* s = table.FindStructure(kTpmStructureType);
//                     no structure: nothing more. Otherwise, after announcing the
//                     state read:
//                     TpmDecision d = DecideTpmCaution(GetTpmState(s), expectedPath,
//                                                      silent, tpmBypass);
//                     d.announce: write it (verbose, located). d.showMessage: ask with
//                     OK and Cancel and the warning icon, then
//                     d = ApplyTpmAnswer(d, answer == IDOK). d.reportCaution: report
//                     text 3050 (IDS_TPM_CAUTION) at d.reportLevel. d.stop: the run ends with 0.
//
// IsMiniNT is asked directly, when the log cannot be opened.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "probes/com_ref.h"

struct IWbemLocator;
struct IWbemServices;
struct IEnumWbemClassObject;

namespace probes {

// The system's one way into WMI: COM for the calling thread (multithreaded
// apartment), one namespace, one "SELECT * FROM" query at a time, one named
// property at a time. Each client balances its own COM initialisation
// exactly once, on every path.
class WmiClient {
 public:
  static constexpr LONG kErrorInit = 11;
  static constexpr int kTextChars = 256;  // text property output buffer

  WmiClient();
  virtual ~WmiClient();
  WmiClient(const WmiClient&) = delete;
  WmiClient& operator=(const WmiClient&) = delete;

  bool Connect(const wchar_t* nameSpace);
  bool Query(const wchar_t* className);
  // Text goes into a buffer of kTextChars wide characters (capacity 0), a
  // 32-bit integer into a LONG, a byte array into `capacity` bytes.
  bool ReadProperty(const wchar_t* propertyName, void* output, DWORD capacity);
  void ReleaseResults();

  LONG LastErrorCode() const { return lastErrorCode_; }
  const wchar_t* LastErrorText() const { return lastErrorText_; }

 protected:
  // For probes built on supplied answers: no COM, no locator, so every
  // operation returns false.
  struct NoWmi {};
  explicit WmiClient(NoWmi);

 private:
  void Fail();  // error fields, interfaces released, COM ended
  void EndCom();

  bool comStarted_ = false;  // this client owes one CoUninitialize
  ComRef<IWbemLocator> locator_;
  ComRef<IWbemServices> services_;
  ComRef<IEnumWbemClassObject> results_;
  LONG lastErrorCode_ = 0;
  wchar_t lastErrorText_[256] = {};
};

// -- Environment checks ------------------------------------------------------

// True only when the "winmgmt" service is in the SERVICE_RUNNING state and
// both the manager and the service open with full access. Empty or null
// machine name: the local machine.
bool IsWmiServiceRunning(const wchar_t* machineName);

// True when HKLM\SYSTEM\CurrentControlSet\Control\MiniNT exists (32-bit view).
bool IsMiniNT();

// Index of the first case-insensitive occurrence of pattern in text, or -1
// (also for an empty pattern and a pattern longer than the text).
int FindTextNoCase(const wchar_t* text, const wchar_t* pattern);

// Removes trailing space, tab, line feed and carriage return in place; the
// result holds at most 254 characters. Returns text.
wchar_t* TrimTrailingSpace(wchar_t* text);

// The virtual-guest table applied to the maker texts (null or empty never
// matches): a computer-system manufacturer containing "VMWare", a BIOS
// manufacturer containing "Xen", or "Microsoft Corporation" with a model
// containing "Virtual Machine".
bool IsVirtualGuest(const wchar_t* computerSystemManufacturer, const wchar_t* computerSystemModel,
                    const wchar_t* biosManufacturer);

// The texts VirtualGuestProbe reads: both manufacturers and the computer
// system's model.
struct ManufacturerTexts {
  wchar_t computerSystem[WmiClient::kTextChars];
  wchar_t bios[WmiClient::kTextChars];
  wchar_t computerSystemModel[WmiClient::kTextChars];
};

// Manufacturer and model of "Win32_ComputerSystem" and the manufacturer of
// "Win32_BIOS" ("ROOT\CIMV2"), read at construction; a failed read leaves
// its text (and the BIOS text, when the computer system's manufacturer could
// not be read) empty.
class VirtualGuestProbe : public WmiClient {
 public:
  VirtualGuestProbe();
  // Supplied answers, no WMI work.
  VirtualGuestProbe(const wchar_t* computerSystemManufacturer, const wchar_t* computerSystemModel,
                    const wchar_t* biosManufacturer);
  ~VirtualGuestProbe() override;

  bool IsVirtualGuest() const;
  const ManufacturerTexts& Texts() const { return texts_; }

 private:
  ManufacturerTexts texts_ = {};
};

// -- TPM detection -----------------------------------------------------------

constexpr BYTE kSmbiosEndOfTable = 127;
constexpr BYTE kTpmStructureType = 224;

// Owned copy of the raw SMBIOS structure table ("ROOT\WMI",
// "MSSmBios_RawSMBiosTables"), one zero byte longer than the table.
class SmbiosTable : public WmiClient {
 public:
  SmbiosTable();
  // Supplied table bytes, no WMI work; size 0 still makes a (one-byte) copy.
  SmbiosTable(const BYTE* bytes, size_t size);
  ~SmbiosTable() override;

  // First structure of that type whose formatted area lies inside the copy,
  // or null; never reads outside the copy.
  const BYTE* FindStructure(BYTE type) const;

  const BYTE* Data() const { return copy_.get(); }  // null: no table
  DWORD Size() const { return size_; }

 private:
  DWORD size_ = 0;
  std::unique_ptr<BYTE[]> copy_;
  const BYTE* end_ = nullptr;  // copy + size + 1
};

// Low three bits of the byte at offset 4; 0 for null.
BYTE GetTpmState(const BYTE* structure);

// "firmware:system" for state 1, "firmware" for state 5, null otherwise.
const wchar_t* TpmMarker(BYTE state);

enum class TpmReportLevel { kNone, kWarning, kError };

inline constexpr wchar_t kTpmNotPresentLine[] =
    L"    - TPM is not installed or has been disabled.\r\n";

// What the install sequence does once it has read the TPM state.
struct TpmDecision {
  bool caution;                // marker present, expected path begins with it
  const wchar_t* announce;     // verbose announce line, or null
  bool reportCaution;          // report the caution text on both logs
  TpmReportLevel reportLevel;  // level of that report
  bool showMessage;            // ask with the caution text first: OK, Cancel, warning icon
  bool stop;                   // end the run with 0
};

// expectedPath: the package's expected path, null when it has none.
TpmDecision DecideTpmCaution(BYTE state, const wchar_t* expectedPath, bool silent, bool tpmBypass);

// The decision once the user has answered the caution: `goOn` (OK) reports
// it as a warning and goes on; otherwise (Cancel, or no answer at all) it is
// reported as an error and the run stops, as a silent run without the
// bypass option does.
TpmDecision ApplyTpmAnswer(TpmDecision decision, bool goOn);

// -- The seam ------------------------------------------------------------------

// The three answers the install sequence needs from the machine. The product
// uses WmiSystemProbes; tests hand the sequence their own answers through
// this interface (it is injected, never chosen by anything outside the
// program).
class SystemProbes {
 public:
  virtual ~SystemProbes() = default;
  virtual bool IsWmiServiceRunning() = 0;
  virtual void ReadManufacturers(ManufacturerTexts& texts) = 0;
  // Empty when there is no table.
  virtual void ReadSmbiosTable(std::vector<BYTE>& bytes) = 0;
};

// The real answers: SCM for the service, a VirtualGuestProbe and a
// SmbiosTable for the rest. The VirtualGuestProbe lives from
// ReadManufacturers until ReadSmbiosTable has destroyed its SmbiosTable (or
// until this object dies), so the two WMI clients overlap as in a run.
class WmiSystemProbes final : public SystemProbes {
 public:
  WmiSystemProbes();
  ~WmiSystemProbes() override;
  bool IsWmiServiceRunning() override;
  void ReadManufacturers(ManufacturerTexts& texts) override;
  void ReadSmbiosTable(std::vector<BYTE>& bytes) override;

 private:
  std::unique_ptr<VirtualGuestProbe> guest_;
};

}  // namespace probes
