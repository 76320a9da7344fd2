// Writes one session through CCmpLog, for the tests that need another
// process (or a program with a version resource):
//   log_writer MAIN_FOLDER VERBOSE_FOLDER VERBOSE TAG COUNT [START_EVENT]
// Line i reads "TAG iiiiii " and a filler of TAG letters; odd lines carry the
// error level word, so a split between word and message would show. With a
// start event the lines wait for it, so that two writers start together.
#include <cstdlib>
#include <string>

#include "log/cmplog.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 6 && argc != 7) return 2;
  CCmpLog log(L"log_writer.exe.log", argv[2], argv[1]);
  log.SetStubVersion(L"3.4.0.0");
  log.SetVerbose(_wtoi(argv[3]));
  if (log.Open() != LOG_OK) return 3;
  log.WriteHeader();
  const wchar_t* tag = argv[4];
  const int count = _wtoi(argv[5]);
  const std::wstring filler(120, tag[0]);
  if (argc == 7) {
    HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, argv[6]);
    if (!start) return 5;
    DWORD waited = WaitForSingleObject(start, 60000);
    CloseHandle(start);
    if (waited != WAIT_OBJECT_0) return 6;
  }
  for (int i = 0; i < count; ++i)
    log.WriteLine(ROUTE_BOTH, (i % 2) ? LEVEL_ERROR : LEVEL_NONE, nullptr, 0, L"%s %06d %s\r\n",
                  tag, i, filler.c_str());
  log.WriteFooter(count);
  return log.Close() == LOG_OK ? 0 : 4;
}
