#include "log/logfile.h"

#include "safefolder/safefolder.h"

namespace cmplog {

HANDLE OpenLogFile(const wchar_t* folder, const wchar_t* path) {
  // The elevated run writes here; the folders stay held while the file is
  // opened, so none of them can be swapped for a link meanwhile.
  safefolder::FolderChain chain;
  safefolder::ChainOptions options;
  options.sddl = safefolder::kRecordSddl;
  options.checkOwner = true;
  if (chain.Make(folder, options) != safefolder::ChainResult::kReady) return INVALID_HANDLE_VALUE;
  // Append access without plain write access: every write lands at the end
  // of the file as one piece, so two runs sharing the main log cannot
  // overwrite or split each other's lines.
  return safefolder::OpenPlainFile(path, GENERIC_READ | FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
}

}  // namespace cmplog
