// ryxpack build: image + archive of the given files + optional trailing bytes.
#include <cwchar>
#include <string>
#include <vector>

#include "ryxpack/build_progress.h"
#include "ryxpack/commands.h"
#include "ryxpack/config_encrypt.h"
#include "ryxpack/diagnostics.h"
#include "ryxpack/package_checks.h"
#include "ryxpack/platform.h"
#include "ryxpack/ryxpack.h"
#include "ryxpack/source_date.h"

namespace ryxpack {
namespace {

// "YYYY-MM-DDTHH:MM:SS" as a DOS date and time.
bool ParseStamp(const wchar_t* text, uint16_t* date, uint16_t* time) {
  unsigned y, mo, d, h, mi, s;
  if (std::swscanf(text, L"%4u-%2u-%2uT%2u:%2u:%2u", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  // DOS dates hold seven bits of years from 1980, so 2107 is the last. 2024-05-17 becomes 44 << 9
  // | 5 << 5 | 17 = 22705. Seconds are stored halved: 10:30:45 becomes 21462, which reads back as
  // 10:30:44.
  if (y < 1980 || y > 2107 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
    return false;
  *date = static_cast<uint16_t>((y - 1980) << 9 | mo << 5 | d);
  *time = static_cast<uint16_t>(h << 11 | mi << 5 | s / 2);
  return true;
}

// Filled by ParseArgs and completed by the steps after it: `collect` steers the gathering of the
// inputs, `pack` the writing of the package.
struct BuildArgs {
  std::wstring out;
  std::wstring append;
  PackOptions pack;
  CollectOptions collect;
  std::vector<std::wstring> inputs;
  bool encryptConfig = false;
  bool quiet = false;
};

int ParseArgs(int argc, wchar_t** argv, BuildArgs* args) {
  for (int i = 0; i < argc; ++i) {
    std::wstring a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == L"--stub" && hasValue) {
      args->pack.stubPath = argv[++i];
    } else if (a == L"--out" && hasValue) {
      args->out = argv[++i];
    } else if (a == L"--append" && hasValue) {
      args->append = argv[++i];
    } else if (a == L"--level" && hasValue) {
      args->pack.level = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
      if (args->pack.level < 1 || args->pack.level > 9) {
        PrintError("ryxpack build: --level takes 1 to 9\n");
        return kExitUsage;
      }
    } else if (a == L"--codepage" && hasValue) {
      wchar_t* end = nullptr;
      const unsigned long codePage = std::wcstoul(argv[++i], &end, 10);
      if (*end != L'\0' || codePage == 0 || codePage > 65535 ||
          !platform::KnowsCodePage(static_cast<unsigned>(codePage))) {
        PrintError(
            "ryxpack build: --codepage takes a code page this build knows (1252, 932, 936, ...)\n");
        return kExitUsage;
      }
      args->pack.codePage = static_cast<unsigned>(codePage);
      args->collect.codePage = args->pack.codePage;
    } else if (a == L"--store") {
      args->collect.method = 0;
    } else if (a == L"--sep" && hasValue) {
      std::wstring s = argv[++i];
      if (s != L"/" && s != L"\\") {
        PrintError("ryxpack build: --sep takes / or \\\n");
        return kExitUsage;
      }
      args->collect.separator = static_cast<char>(s[0]);
    } else if (a == L"--encrypt-config") {
      args->encryptConfig = true;
    } else if (a == L"--allow-long-names") {
      args->pack.allowLongNames = true;
    } else if (a == L"--quiet") {
      args->quiet = true;
    } else if (a == L"--dirs") {
      args->collect.directoryEntries = true;
    } else if (a == L"--time" && hasValue) {
      args->collect.fixedTime = true;
      if (!ParseStamp(argv[++i], &args->collect.dosDate, &args->collect.dosTime)) {
        PrintError("ryxpack build: --time takes YYYY-MM-DDTHH:MM:SS (1980 to 2107)\n");
        return kExitUsage;
      }
    } else if (a.size() > 2 && a.compare(0, 2, L"--") == 0) {
      PrintError("ryxpack build: unknown option %s\n", ExactAnsi(a.c_str()).c_str());
      return kExitUsage;
    } else {
      args->inputs.push_back(a);
    }
  }
  if (args->pack.stubPath.empty() || args->out.empty() || args->inputs.empty()) {
    PrintError("ryxpack build: --stub, --out and at least one input are required\n");
    return kExitUsage;
  }
  return kExitOk;
}

// SOURCE_DATE_EPOCH, unless --time fixes every time anyway. False when it is
// set but no time.
bool ApplySourceDateEpoch(BuildArgs* args) {
  std::wstring value;
  if (!platform::Environment(L"SOURCE_DATE_EPOCH", &value) || value.empty() ||
      args->collect.fixedTime)
    return true;
  const wchar_t* text = value.c_str();
  int64_t seconds = 0;
  if (!ParseSourceDateEpoch(text, &seconds)) {
    PrintError(
        "ryxpack build: SOURCE_DATE_EPOCH=%s is no time: it takes seconds since 1970-01-01 "
        "00:00:00 UTC, up to the end of 2107\n",
        ExactAnsi(text).c_str());
    return false;
  }
  if (seconds < kEarliestDosTime) {
    PrintError(
        "ryxpack build: warning: SOURCE_DATE_EPOCH=%s is before 1980, the earliest time an entry "
        "holds: every entry gets 1980-01-01 00:00:00\n",
        ExactAnsi(text).c_str());
    seconds = kEarliestDosTime;
  }
  args->collect.clampToEpoch = true;
  args->collect.sourceDateEpoch = seconds;
  return true;
}

// The stub is read once, checked, and written from memory.
bool LoadStubImage(BuildArgs* args) {
  const std::string shown = ExactAnsi(args->pack.stubPath);
  if (!ReadWholeFile(args->pack.stubPath.c_str(), &args->pack.stub)) {
    PrintError("ryxpack build: cannot read the stub %s: %s\n", shown.c_str(),
               LastErrorText().c_str());
    return false;
  }
  std::string reason;
  if (!CheckStubImage(args->pack.stub, &reason)) {
    PrintError("ryxpack build: the stub %s is not a 32-bit Windows GUI program: %s\n",
               shown.c_str(), reason.c_str());
    return false;
  }
  // From here on the options carry the stub as the checked bytes only, no longer as a path.
  args->pack.stubPath.clear();
  return true;
}

}  // namespace

int RunBuild(int argc, wchar_t** argv) {
  BuildArgs args;
  int parsed = ParseArgs(argc, argv, &args);
  if (parsed != kExitOk) return parsed;
  if (!ApplySourceDateEpoch(&args) || !LoadStubImage(&args)) return kExitFailed;
  if (!args.append.empty() && !ReadWholeFile(args.append.c_str(), &args.pack.trailing)) {
    PrintError("ryxpack build: cannot read %s: %s\n", ExactAnsi(args.append).c_str(),
               LastErrorText().c_str());
    return kExitFailed;
  }
  std::vector<PackEntry> entries;
  std::string error;
  if (!CollectEntries(args.inputs, args.collect, &entries, &error)) {
    PrintError("ryxpack build: %s\n", error.c_str());
    return kExitFailed;
  }
  std::string report;
  if (args.encryptConfig &&
      !EncryptConfigEntry(&entries, args.out, args.pack.codePage, &report, &error)) {
    PrintError("ryxpack build: %s\n", error.c_str());
    return kExitFailed;
  }
  PackageFindings findings;
  CheckPackageContent(entries, args.out, args.pack.codePage, &findings);
  for (const std::string& warning : findings.warnings)
    PrintError("ryxpack build: warning: %s\n", warning.c_str());
  for (const std::string& refusal : findings.errors)
    PrintError("ryxpack build: %s\n", refusal.c_str());
  if (!findings.errors.empty()) {
    PrintError("ryxpack build: %u problem(s): %s not written\n",
               static_cast<unsigned>(findings.errors.size()), ExactAnsi(args.out).c_str());
    return kExitFailed;
  }
  if (!report.empty() && !args.quiet) PrintOut("%s\n", report.c_str());
  if (args.pack.allowLongNames) {
    for (const PackEntry& e : entries) {
      if (!InstallNameFits(e.name, args.pack.codePage)) {
        PrintError(
            "ryxpack build: warning: %s is longer than %u characters: an install of this package "
            "fails, "
            "only /extract: into a short folder works\n",
            platform::ConsoleName(e.name, args.pack.codePage).c_str(),
            static_cast<unsigned>(kMaxInstallNameLength));
      }
    }
  }
  size_t count = entries.size();
  PackLayout layout;
  BuildProgress progress(args.quiet, count);
  if (progress.Active())
    args.pack.progress = [&progress](size_t done, uint64_t bytes) { progress.Update(done, bytes); };
  const bool built =
      BuildPackageFile(std::move(entries), args.pack, args.out.c_str(), &layout, &error);
  progress.Finish();
  if (!built) {
    PrintError("ryxpack build: %s\n", error.c_str());
    return kExitFailed;
  }
  if (!args.quiet)
    PrintOut("%s: %u entries, archive at %u, directory at %u\n",
             ExactAnsi(args.out.c_str()).c_str(), static_cast<unsigned>(count), layout.archiveStart,
             layout.centralDirectory);
  return kExitOk;
}

}  // namespace ryxpack
