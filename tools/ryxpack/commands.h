// The ryxpack commands, one function each. Each gets the arguments after the
// command word and returns the process exit code: 0 success, 1 failure,
// 2 a usage error.
#pragma once

#include <string>

namespace ryxpack {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunBuild(int argc, wchar_t** argv);
int RunList(int argc, wchar_t** argv);
int RunVerify(int argc, wchar_t** argv);
int RunInfo(int argc, wchar_t** argv);  // what the stub will read from a package

// Messages are console text (platform::ConsoleText): Windows' ANSI code
// page, UTF-8 on other hosts; archive names go in through
// platform::ConsoleName.
void PrintOut(const char* format, ...);
void PrintError(const char* format, ...);
std::string ToAnsi(const wchar_t* text);

}  // namespace ryxpack
