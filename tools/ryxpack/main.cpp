// ryxpack: builds, lists and verifies packages.
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

#include "ryxpack/commands.h"
#include "ryxpack/diagnostics.h"

namespace ryxpack {
namespace {

// One row of the command table. wmain compares name with the first argument and calls run with the
// arguments after it; run's result is the exit code of the process. PrintUsage prints usage behind
// "  ryxpack ", so further lines in it bring their own indent.
struct Command {
  const wchar_t* name;
  int (*run)(int argc, wchar_t** argv);
  const char* usage;
};

// New commands are one line here and one function.
const Command kCommands[] = {
    {L"build", RunBuild,
     "build --stub STUB --out PACKAGE.exe [--append FILE] [--store | --level N] [--sep / | --sep "
     "\\]\n"
     "        [--dirs] [--time YYYY-MM-DDTHH:MM:SS] [--encrypt-config] [--allow-long-names]\n"
     "        [--codepage N] [--quiet] (FOLDER | FILE...)\n"
     "        --codepage N: names in code page N, the ANSI code page of the machines the package\n"
     "        is for (1252, 932, 936, ...; default: the ANSI code page on Windows, 1252 "
     "elsewhere);\n"
     "        a name that code page cannot hold exactly is refused\n"
     "        attributes: on Windows the files' own; elsewhere archive for files, directory for\n"
     "        folders, and read-only where the owner cannot write\n"
     "        refuses (exit 1, nothing written) a stub that is not a 32-bit Windows GUI program,\n"
     "        an XML entry that is not well-formed, a definition without ryx_package version\n"
     "        \"2.0.1.0\" or an install command naming a file of the package, a ryx_data.xml\n"
     "        without ryx_pkg_data, or a configuration or licence file it names but lacks\n"
     "        --time: every entry's time; else SOURCE_DATE_EPOCH (seconds since 1970, UTC), when\n"
     "        set, caps the files' times and writes them as UTC; else the files' local times\n"
     "        --quiet: no progress line on the console and no summary\n"
     "        --encrypt-config: store the configuration file named in ryx_data.xml as DES-ECB\n"
     "        hexadecimal text keyed with the definition's filename; the last block is filled\n"
     "        with blanks (0x20) to a multiple of 8 bytes, and the stub keeps that fill; the key "
     "is\n"
     "        in every copy of the package, so this only keeps casual readers out\n"
     "        --allow-long-names: build even with entry names longer than 159 characters (a "
     "warning\n"
     "        each): the stub's working folder and such a name pass 259, so the package cannot be\n"
     "        installed, only extracted into a short folder"},
    {L"list", RunList, "list PACKAGE.exe"},
    {L"verify", RunVerify, "verify PACKAGE.exe"},
    {L"info", RunInfo, "info PACKAGE.exe"},
};

const char kExitCodes[] =
    "exit codes: build and list 0 done, 1 refused or failed; verify and info 0 nothing wrong,\n"
    "  1 an error reported (a wrong command line included), 2 only warnings; a wrong command\n"
    "  line of ryxpack, build or list: 2\n";

// The printer is a parameter so that one text serves both cases: stdout when help was asked for,
// stderr after a wrong command line.
void PrintUsage(void (*print)(const char*, ...)) {
  print("usage: ryxpack COMMAND ...\n");
  for (const Command& c : kCommands) print("  ryxpack %s\n", c.usage);
  print("  ryxpack help\n");
  // Passed as an argument and not as the format, so that a percent sign in the text would be
  // printed and not read as a conversion.
  print("%s", kExitCodes);
}

// Hands back the exit code as well, so that wmain can leave with a single return.
int Usage() {
  PrintUsage(PrintError);
  return kExitUsage;
}

// wmain asks this of the first argument only; a "--help" after a command name goes to that
// command. The comparison is exact, so "HELP" is no match.
bool AsksForHelp(const wchar_t* word) {
  return std::wcscmp(word, L"help") == 0 || std::wcscmp(word, L"--help") == 0 ||
         std::wcscmp(word, L"-h") == 0 || std::wcscmp(word, L"/?") == 0;
}

// Takes a va_list because a variadic function cannot hand its "..." on to another one; the two
// callers own va_start and va_end.
void Print(FILE* stream, const char* format, va_list args) {
  std::vfprintf(stream, format, args);
  // Flushed after each message, so that stdout and stderr sent to the same place keep the order of
  // the calls.
  std::fflush(stream);
}

}  // namespace

void PrintOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(stdout, format, args);
  va_end(args);
}

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(stderr, format, args);
  va_end(args);
}

}  // namespace ryxpack

int wmain(int argc, wchar_t** argv) {
  using namespace ryxpack;
  // The user's locale for the whole process, set once before anything else:
  // the definition code reads a definition's Shift_JIS pairs with mbstowcs
  // and matches attribute values with towupper, both under it (in the C
  // locale a program starts with, the pairs would come out as their bytes
  // and only ASCII letters would fold).
  std::setlocale(LC_ALL, "");
  // Without a first argument there is no word to compare; everything below reads argv[1].
  if (argc < 2) return Usage();
  if (AsksForHelp(argv[1])) {
    PrintUsage(PrintOut);
    return kExitOk;
  }
  for (const Command& c : kCommands) {
    if (std::wcscmp(argv[1], c.name) != 0) continue;
    // Out of memory is a message and a failure, never an abort.
    try {
      // The program name and the command are dropped: for "ryxpack list a.exe" argc is 3, and run
      // gets 1 with argv[0] being "a.exe", not a program name.
      return c.run(argc - 2, argv + 2);
    } catch (const std::bad_alloc&) {
      PrintError("ryxpack %s: out of memory\n", ExactAnsi(c.name).c_str());
      return kExitFailed;
    }
  }
  // Reached only when no row of the table matched. Names are compared exactly, so "Build" ends
  // here too.
  PrintError("ryxpack: unknown command %s\n", ExactAnsi(argv[1]).c_str());
  return Usage();
}
