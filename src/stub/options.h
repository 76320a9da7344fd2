// The parsed command line of the stub.
#pragma once

#include <cstdint>

// Capacities in characters, terminator included.
inline constexpr int kOptionPathChars = 261;     // a path of at most 260 characters
inline constexpr int kRebootMessageChars = 512;  // a message of at most 511 characters

struct RunOptions {
  bool silent = false;
  bool help = false;
  bool dosRetCode = false;
  bool noPrompt = false;
  bool extractOnly = false;
  bool useInstPath = false;
  bool dryRun = false;
  bool tpmBypass = false;
  bool verboseLog = false;
  bool rebootAllowed = false;
  bool hasConfigFile = false;
  // "/msiretcode": the exit code follows the Windows Installer convention
  // (0, 3010, 1602, 1603). Of it and "/dosretcode" the later one counts.
  bool msiRetCode = false;
  wchar_t extractDir[kOptionPathChars] = {};
  wchar_t instPath[kOptionPathChars] = {};
  wchar_t configFile[kOptionPathChars] = {};
  wchar_t rebootMessage[kRebootMessageChars] = {};
  int32_t rebootTimeout = 0;
};

// Reads the command line (as the entry point received it, without the program
// name) into `options`. Nothing is reported: unknown or malformed arguments
// are simply not options; every argument is still handed to the setup
// utility later.
//
// Values that do not fit their field: a folder or file value longer than 260
// characters is refused (the field stays empty, so the run fails on the empty
// folder instead of working in a cut, different one); a reboot message longer
// than 511 characters is cut, since it is only shown. The number after "/t"
// is read by win::ParseDecimalSaturated, the rule of the return-code map's
// `dest` too.
void ParseCommandLine(const wchar_t* commandLine, RunOptions& options);
