// Times the archive reader on one package: opening the directory, looking
// entries up, and ExtractAll into a folder. Prints figures, checks nothing.
// Usage: ryxzip_bench PACKAGE.exe DESTINATION
// RYX_BENCH_WORKERS=N extracts with N threads (default: from the processors).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ryxzip/extract_pool.h"
#include "ryxzip/ryxzip.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ryxzip_bench PACKAGE.exe DESTINATION\n");
    return 2;
  }
  ryxzip::ZIP_File archive;
  double bestOpen = 1e9;
  for (int i = 0; i < 5; ++i) {
    double start = Now();
    int result = archive.Open(argv[1], true);
    double took = Now() - start;
    if (result != ryxzip::ZIP_OK) {
      std::fprintf(stderr, "open failed: %d\n", result);
      return 1;
    }
    if (took < bestOpen) bestOpen = took;
  }
  uint32_t count = archive.GetEntryCount();
  uint64_t content = ryxzip::GetArchiveContentSize(argv[1]);

  // Lookups by name of a sample spread over the directory (each walks the list).
  std::vector<std::wstring> names;
  for (uint32_t i = 0; i < count; i += count / 200 + 1) {
    const char* n = archive.GetEntry(i)->name;
    names.emplace_back(n, n + strlen(n));
  }
  double start = Now();
  uint32_t found = 0;
  for (const std::wstring& n : names) found += archive.FindEntry(n.c_str()) != nullptr;
  double perLookup = names.empty() ? 0 : (Now() - start) / names.size();

  wchar_t workers[16];
  if (GetEnvironmentVariableW(L"RYX_BENCH_WORKERS", workers, 16) > 0) {
    ryxzip::SetExtractionWorkers(static_cast<uint32_t>(wcstoul(workers, nullptr, 10)));
  }
  start = Now();
  int result = archive.ExtractAll(argv[2], nullptr, nullptr);
  double extract = Now() - start;
  std::printf("entries            %u\n", count);
  std::printf("content            %.1f MB\n", content / 1e6);
  std::printf("open directory     %.1f ms (best of 5)\n", bestOpen * 1e3);
  std::printf("FindEntry          %.1f us per lookup (%u of %u found)\n", perLookup * 1e6, found,
              unsigned(names.size()));
  std::printf("ExtractAll         %.3f s, %.1f MB/s (result %d)\n", extract,
              content / 1e6 / extract, result);
  return result == ryxzip::ZIP_OK ? 0 : 1;
}
