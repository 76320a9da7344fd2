// What the TPM state means for the package being installed.
#include "probes/probes.h"

namespace probes {

const wchar_t* TpmMarker(BYTE state) {
  if (state == 1) return L"firmware:system";
  if (state == 5) return L"firmware";
  return nullptr;
}

TpmDecision DecideTpmCaution(BYTE state, const wchar_t* expectedPath, bool silent, bool tpmBypass) {
  TpmDecision decision = {};
  const wchar_t* marker = TpmMarker(state);
  // Only a path that begins with the marker counts; one found later does not.
  decision.caution = marker && FindTextNoCase(expectedPath, marker) == 0;
  if (!decision.caution) {
    decision.announce = kTpmNotPresentLine;
    return decision;
  }
  if (!silent) {
    // The user decides: the report waits for the answer.
    decision.showMessage = true;
  } else if (!tpmBypass) {
    decision.reportCaution = true;
    decision.reportLevel = TpmReportLevel::kError;
    decision.stop = true;
  }
  return decision;
}

TpmDecision ApplyTpmAnswer(TpmDecision decision, bool goOn) {
  if (!decision.showMessage) return decision;
  decision.showMessage = false;
  decision.reportCaution = true;
  decision.reportLevel = goOn ? TpmReportLevel::kWarning : TpmReportLevel::kError;
  decision.stop = !goOn;
  return decision;
}

}  // namespace probes
