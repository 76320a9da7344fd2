// The ryxpack commands, one function each. Each gets the arguments after the
// command word and returns the process exit code: 0 success, 1 failure,
// 2 a usage error (build, list) or only warnings (info, verify, which give 1
// for a usage error).
#pragma once

#include <string>

namespace ryxpack {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWarnings = 2;

int RunBuild(int argc, wchar_t** argv);
int RunList(int argc, wchar_t** argv);
int RunVerify(int argc, wchar_t** argv);
int RunInfo(int argc, wchar_t** argv);  // what the stub will read from a package

// Messages are console text (ExactAnsi): Windows' ANSI code page, UTF-8 on
// other hosts; archive names go in through platform::ConsoleName.
void PrintOut(const char* format, ...);
void PrintError(const char* format, ...);

// Why ZIP_File::Open failed on the package: the system's reason when the
// file could not be opened (lastError, taken right after the call), else
// what the archive reader found.
std::string ArchiveOpenFailure(const wchar_t* path, int result, unsigned long lastError);

}  // namespace ryxpack
