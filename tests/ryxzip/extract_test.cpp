// Entry extraction: data, CRC, methods, times and attributes, the whole
// archive into a folder, progress, destinations and refused names.
#include <gtest/gtest.h>

#include <functional>

#include "ryxzip/extract_pool.h"
#include "ryxzip/ryxzip.h"
#include "ryxzip/zip_format.h"
#include "ryxzip/zip_test_support.h"

namespace {

using namespace ziptest;
using ryxpack::Bytes;
using ryxpack::PackLayout;

std::string Content(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * 37 % 1000) + "\n";
  text.resize(size);
  return text;
}

// The expected UTC stamp of a DOS local time, worked out through the time
// zone API rather than the conversion the reader uses.
FILETIME ExpectedUtc(uint16_t dosDate, uint16_t dosTime) {
  // The date packs years since 1980 in 7 bits, month in 4 and day in 5; the time packs hour in 5,
  // minute in 6 and two-second units in 5. Date 0x5A21 gives 45, 1, 1, so 2025-01-01, and time
  // 0x6C2F gives 13, 33, 15, so 13:33:30.
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(1980 + (dosDate >> 9));
  local.wMonth = (dosDate >> 5) & 15;
  local.wDay = dosDate & 31;
  local.wHour = dosTime >> 11;
  local.wMinute = (dosTime >> 5) & 63;
  local.wSecond = (dosTime & 31) * 2;
  SYSTEMTIME utc;
  // A null zone means the system's current one, with the daylight rule that holds on the given
  // date, not the one in force while the test runs.
  EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  FILETIME out;
  SystemTimeToFileTime(&utc, &out);
  return out;
}

// Joins the two halves so that times compare as one number. The high half is widened before the
// shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

TEST(Extract, StoredAndDeflatedGiveIdenticalFilesWithTheEntryTime) {
  ScratchDir dir;
  std::string content = Content(100000);
  ryxpack::PackEntry stored = Entry("stored.txt", content, 0);
  ryxpack::PackEntry deflated = Entry("deflated.txt", content, 8);
  MakePackage(dir / L"p.exe", {stored, deflated});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // Shows that the second entry really went through deflate; otherwise both files could match
  // without the decompressor running.
  EXPECT_LT(archive.FindEntry(L"deflated.txt")->compressedSize,
            archive.FindEntry(L"stored.txt")->compressedSize);
  ASSERT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);

  // Both files are held to the stored entry's stamp, so the two entries must carry the same one.
  FILETIME expected = ExpectedUtc(stored.dosDate, stored.dosTime);
  for (const wchar_t* leaf : {L"stored.txt", L"deflated.txt"}) {
    EXPECT_EQ(ReadText(dir / (L"out\\" + std::wstring(leaf))), content) << leaf;
    HANDLE file = CreateFileW((dir / (L"out\\" + std::wstring(leaf))).c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME creation, access, write;
    ASSERT_TRUE(GetFileTime(file, &creation, &access, &write));
    CloseHandle(file);
    // Exact equality is possible because a DOS stamp holds whole, even seconds and loses nothing
    // as a FILETIME. The access time is read but not compared.
    EXPECT_EQ(Ticks(write), Ticks(expected)) << leaf;
    EXPECT_EQ(Ticks(creation), Ticks(expected)) << leaf;
  }
}

TEST(Extract, AppliesTheWholeExternalAttributes) {
  ScratchDir dir;
  ryxpack::PackEntry e = Entry("flagged.txt", "x");
  // These are 0x01, 0x02 and 0x20, together 0x23. The later comparison is for equality, so a
  // dropped flag and an added one both fail.
  e.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  MakePackage(dir / L"p.exe", {e, Entry("plain.txt", "y")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ASSERT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(GetFileAttributesW((dir / L"out\\flagged.txt").c_str()), e.attributes);
  // The neighbour is checked too, so that the flags of the first entry are seen not to carry over
  // to the next.
  EXPECT_EQ(GetFileAttributesW((dir / L"out\\plain.txt").c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

// One entry, damaged or not, extracted to a file: the code and what stays.
struct FileCase {
  // Serves as the case's name in the test list and as its text in failure messages, so it must be
  // unique among the cases.
  const char* what;
  ryxpack::PackEntry entry;
  // Gets the finished package and the entry's place in it, and changes the bytes before they are
  // written out again.
  std::function<void(Bytes&, const ryxpack::EntryLayout&)> damage;
  // One code serves both ways of reading: extraction to a file and extraction to memory must agree
  // on it.
  int expected;
  // Length of the file left behind, also after a failure. A negative value means that the length
  // is not fixed and only the file's existence is checked.
  int64_t fileSize;
};

// Takes the entry by value, so the caller's entry stays as it was and the altered copy can be used
// in place in the table.
ryxpack::PackEntry WithCrc(ryxpack::PackEntry e, uint32_t crc) {
  e.crc = crc;
  return e;
}
// Declares a length that differs from the data's real one, which is how a stream that ends early
// is made.
ryxpack::PackEntry WithSize(ryxpack::PackEntry e, uint32_t size) {
  e.uncompressedSize = size;
  return e;
}

const auto kNoDamage = [](Bytes&, const ryxpack::EntryLayout&) {};

std::vector<FileCase> FileCases() {
  // Byte 0xFF at the start of a deflate stream reads as a final block (bit 0) of type 3 (bits 1
  // and 2), which the format reserves, so decoding fails before any output and the file stays
  // empty. Declaring 3100 bytes for 3000 gives a sound stream that ends 100 short: that is -2, not
  // -1, and the 3000 bytes stay.
  return {
      {"empty stored", Entry("f", "", 0), kNoDamage, 0, 0},
      {"empty deflated", Entry("f", "", 8), kNoDamage, 0, 0},
      {"wrong crc stored", WithCrc(Entry("f", Content(40000), 0), 0x12345678), kNoDamage, -6,
       40000},
      {"wrong crc deflated", WithCrc(Entry("f", Content(40000), 8), 0x12345678), kNoDamage, -6,
       40000},
      {"unknown method", Entry("f", Content(300), 12), kNoDamage, -7, 0},
      {"corrupt deflate data", Entry("f", Content(5000), 8),
       [](Bytes& b, const ryxpack::EntryLayout& l) { b[l.dataOffset] = 0xFF; }, -1, 0},
      {"deflate stream ends early", WithSize(Entry("f", Content(3000), 8), 3100), kNoDamage, -2,
       3000},
      {"deflate stream cut off", Entry("f", Content(70000), 8),
       [](Bytes& b, const ryxpack::EntryLayout& l) {
         // Claims fewer compressed bytes than the stream needs.
         uint32_t cut = l.compressedSize / 2;
         // The local and the central header get the same cut length, so the two still agree and
         // the failure comes from the stream running out of input, not from a mismatch between
         // headers.
         ryxpack::Patch32(b, l.localHeader + ryxzip::format::kLocalCompressed, cut);
         ryxpack::Patch32(b, l.centralHeader + ryxzip::format::kCentralCompressed, cut);
       },
       -1, -2},
  };
}

// gtest finds this by argument lookup, so it must stay in the namespace of FileCase; without it a
// failing case would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

class ExtractFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ExtractFile, GivesItsCodeAndLeavesTheFile) {
  const FileCase& c = GetParam();
  ScratchDir dir;
  PackLayout layout;
  // MakePackage both writes the file and returns its bytes. The damage is done to the returned
  // copy, which then has to replace the file on disk before the archive is opened.
  Bytes bytes = MakePackage(dir / L"p.exe", {c.entry}, {}, &layout);
  c.damage(bytes, layout.entries[0]);
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));
  ryxzip::ZIP_File archive;
  // Opening must succeed in each case, the damaged ones included: these faults come to light only
  // when the entry's data is read.
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  std::wstring out = dir / L"out.bin";
  EXPECT_EQ(archive.GetEntry(0)->ExtractToFile(out.c_str(), false), c.expected);
  if (c.fileSize >= 0) {
    EXPECT_EQ(FileSize(out), c.fileSize);
    std::string data(c.entry.data.begin(), c.entry.data.end());
    // Only stored and deflated entries have content to compare. What a failed read leaves must be
    // a true beginning of the data, so the comparison uses the first fileSize bytes.
    if (c.entry.method == 0 || c.entry.method == 8) {
      EXPECT_EQ(ReadText(out), data.substr(0, c.fileSize));
    }
  } else {
    EXPECT_TRUE(Exists(out));  // written as far as the stream went
  }

  // The same entry into memory: a complete read is 0 or -6, any read that
  // stops short is a failure.
  std::vector<unsigned char> memory(archive.GetEntry(0)->uncompressedSize + 1);
  // The vector has one byte more than the entry needs, because an empty vector may have a null
  // data pointer and a null buffer is refused with ZIP_ERR_PARAM. The size passed is still the
  // entry's own, 0 for the empty cases.
  int inMemory =
      archive.GetEntry(0)->ExtractToMemory(memory.data(), archive.GetEntry(0)->uncompressedSize);
  EXPECT_EQ(inMemory, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractFile, ::testing::ValuesIn(FileCases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           // gtest allows only letters, digits and underscores in a case name, so
                           // descriptions with spaces have to go through CaseName.
                           return CaseName(info.param.what);
                         });

TEST(Extract, ToMemoryFillsTheCallersBuffer) {
  ScratchDir dir;
  std::string content = Content(50000);
  MakePackage(dir / L"p.exe", {Entry("a.txt", content, 8), Entry("b.txt", content, 0)});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  for (uint32_t i = 0; i < 2; ++i) {
    // The buffer starts as zero bytes, which Content never produces, so a part left unfilled shows
    // up in the comparison.
    std::string buffer(content.size(), '\0');
    EXPECT_EQ(
        archive.GetEntry(i)->ExtractToMemory(buffer.data(), static_cast<uint32_t>(buffer.size())),
        ryxzip::ZIP_OK);
    EXPECT_EQ(buffer, content);
  }
  EXPECT_EQ(archive.GetEntry(0)->ExtractToMemory(nullptr, 10), ryxzip::ZIP_ERR_PARAM);
}

TEST(Extract, ReadDataContinuesAcrossCallsAndReportsWhatItProduced) {
  ScratchDir dir;
  std::string content = Content(40000);
  MakePackage(dir / L"p.exe", {Entry("a.txt", content, 8)});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  const ryxzip::ZIP_FileEntry* e = archive.GetEntry(0);
  ryxzip::ZIP_ReadState state;
  ASSERT_EQ(e->OpenData(&state), ryxzip::ZIP_OK);
  std::string got;
  // The size does not divide the content: 40000 is 51 pieces of 777 and a rest of 373. Reads
  // therefore have to resume at odd places in the stream and end on a partial piece.
  char piece[777];
  uint32_t produced = 0;
  // The end of the data is ZIP_OK with nothing produced, so the code alone would not stop the loop
  // there. A failure also ends it, and then shows as missing content below.
  while (e->ReadData(piece, sizeof piece, &state, &produced) == ryxzip::ZIP_OK && produced > 0) {
    got.append(piece, produced);
  }
  EXPECT_EQ(produced, 0u);
  // A buffer of length 0 is an error of the caller and not answered like the end of the data,
  // which would look the same by its count. The state can still be closed afterwards.
  EXPECT_EQ(e->ReadData(piece, 0, &state, &produced), ryxzip::ZIP_ERR_PARAM);
  EXPECT_EQ(e->CloseData(&state), ryxzip::ZIP_OK);
  EXPECT_EQ(got, content);
  EXPECT_EQ(e->OpenData(nullptr), ryxzip::ZIP_ERR_PARAM);
  EXPECT_EQ(e->CloseData(nullptr), ryxzip::ZIP_ERR_PARAM);
}

struct ProgressLog {
  std::vector<ryxzip::ZIP_ExtractProgress> calls;
  // The path's text is copied during the callback, so the checks do not depend on how long the
  // path in the copied progress struct stays valid.
  std::vector<std::wstring> paths;
  // Compared with the progress index, which counts from 1. It has no default, so each log must set
  // it.
  uint32_t stopAt;
};

bool RecordProgress(void* user, const ryxzip::ZIP_ExtractProgress* p) {
  auto* log = static_cast<ProgressLog*>(user);
  // The call is logged before the answer is chosen, so the call that stops the extraction is in
  // the log as well.
  log->calls.push_back(*p);
  log->paths.push_back(p->path);
  return p->index != log->stopAt;
}

TEST(ExtractAll, CallbackStoppingAtIndexThreeLeavesTwoEntries) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe",
              {Entry("1.txt", "a"), Entry("2.txt", "b"), Entry("3.txt", "c"), Entry("4.txt", "d")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  ProgressLog log{{}, {}, 3};
  std::wstring out = dir / L"out";
  // A stop asked for by the callback is no failure. The callback runs before its entry is written,
  // so stopping at 3 gives three calls but only two files.
  EXPECT_EQ(archive.ExtractAll(out.c_str(), RecordProgress, &log), ryxzip::ZIP_OK);
  EXPECT_EQ(ListTree(out), (std::vector<std::wstring>{L"1.txt", L"2.txt"}));
  ASSERT_EQ(log.calls.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.calls[i].index, i + 1);
    EXPECT_EQ(log.calls[i].count, 4u);
    EXPECT_EQ(log.paths[i], out + L"\\" + std::to_wstring(i + 1) + L".txt");
  }
}

// Windows refuses to replace a read-only file; Wine running as root does not,
// so the test gives Windows' answer through the archive's file-creation seam.
HANDLE WINAPI CreateRefusingReadOnly(LPCWSTR path, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                     HANDLE templateFile) {
  DWORD attributes = GetFileAttributesW(path);
  // The check for INVALID_FILE_ATTRIBUTES must be there: that value has all bits set, so a file
  // that does not exist would otherwise pass for a read-only one and could never be created.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      (access & GENERIC_WRITE) && disposition == CREATE_ALWAYS) {
    // Callers see the refusal through the last error, and FailureNamesTheEntryAndItsCause expects
    // this very value in the failure's windowsError.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, security, disposition, flags, templateFile);
}

TEST(ExtractAll, ReadOnlyFileInTheWayFails) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe",
              {Entry("a.txt", "new"), Entry("b.txt", "new"), Entry("c.txt", "new")});
  ryxzip::ZIP_File archive(CreateRefusingReadOnly);
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  std::wstring out = dir / L"out";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  ASSERT_TRUE(ryxpack::WriteWholeFile((out + L"\\b.txt").c_str(), Bytes{'o', 'l', 'd'}));
  ASSERT_TRUE(SetFileAttributesW((out + L"\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), ryxzip::ZIP_ERR_CREATE);
  EXPECT_EQ(ReadText(out + L"\\b.txt"), "old");
  EXPECT_EQ(ReadText(out + L"\\a.txt"), "new");
  // This entry comes after the refused one, so its absence shows that extraction ended at the
  // failure.
  EXPECT_FALSE(Exists(out + L"\\c.txt"));
  // Overwriting a writable file is fine; fail-if-exists refuses it.
  EXPECT_EQ(archive.GetEntry(0)->ExtractToFile((out + L"\\a.txt").c_str(), false), ryxzip::ZIP_OK);
  EXPECT_EQ(archive.GetEntry(0)->ExtractToFile((out + L"\\a.txt").c_str(), true),
            ryxzip::ZIP_ERR_CREATE);
}

// The failure names its entry and its cause, one by one and with workers:
// a system refusal carries its Windows error, a bad checksum none.
TEST(ExtractAll, FailureNamesTheEntryAndItsCause) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  // Keeps the entries in the order listed, because the expected indexes below refer to it. The
  // failure's index counts from 0 (b.txt is 1), unlike the progress index, which counts from 1.
  options.sortByName = false;
  std::vector<ryxpack::PackEntry> entries = {Entry("a.txt", "new"), Entry("b.txt", "new"),
                                             Entry("c.txt", "new")};
  MakePackage(dir / L"held.exe", entries, options);
  // Changed only after held.exe is written, so that package keeps its correct checksum and the two
  // cases fail for different reasons.
  entries[2].crc = 0x12345678;
  MakePackage(dir / L"crc.exe", entries, options);
  const struct {
    const wchar_t* package;
    uint32_t index;
    int result;
    DWORD error;
  } cases[] = {{L"held.exe", 1, ryxzip::ZIP_ERR_CREATE, ERROR_ACCESS_DENIED},
               {L"crc.exe", 2, ryxzip::ZIP_ERR_CRC, 0}};
  for (uint32_t workers : {1u, 3u}) {
    for (const auto& c : cases) {
      ryxzip::ZIP_File archive(CreateRefusingReadOnly);
      ASSERT_EQ(archive.Open((dir / c.package).c_str(), true), ryxzip::ZIP_OK);
      // Each combination has a folder of its own, such as "held.exe1" or "crc.exe3", so no file of
      // an earlier round is in the way.
      const std::wstring out = dir / (std::wstring(c.package) + std::to_wstring(workers));
      ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
      ASSERT_TRUE(ryxpack::WriteWholeFile((out + L"\\b.txt").c_str(), Bytes{'o', 'l', 'd'}));
      // The old b.txt exists in both cases but is read-only just where a system error is expected.
      // In the checksum case it is simply overwritten, and extraction gets as far as c.txt.
      if (c.error) {
        ASSERT_TRUE(SetFileAttributesW((out + L"\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
      }
      ryxzip::ZIP_ExtractFailure failure;
      // No entry has this index, so a failure struct that was never filled in cannot pass.
      failure.index = 99;
      ryxzip::SetExtractionWorkers(workers);
      EXPECT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr, &failure), c.result);
      // The worker count outlives the archive object, so it is put back before the checks. No
      // ASSERT stands between the two calls, so the reset is reached even when the expectation
      // fails.
      ryxzip::SetExtractionWorkers(0);
      EXPECT_EQ(failure.index, c.index) << workers;
      EXPECT_EQ(failure.result, c.result) << workers;
      EXPECT_EQ(failure.windowsError, c.error) << workers;
    }
  }
}

std::wstring Slashed(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

TEST(ExtractAll, DestinationForms) {
  ScratchDir dir;
  MakePackage(dir / L"p.exe", {Entry("sub/a.txt", "a"), Entry("b.txt", "b")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  const std::vector<std::wstring> expected = {L"b.txt", L"sub", L"sub\\a.txt"};

  std::wstring back = dir / L"deep\\back";
  EXPECT_EQ(archive.ExtractAll(back.c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ListTree(back), expected);
  std::wstring forward = Slashed(dir / L"deep\\forward");
  // Makes sure that the path really has the form "C:/..." with its slash right after the drive,
  // the form this part is about.
  ASSERT_EQ(forward[2], L'/');
  EXPECT_EQ(archive.ExtractAll(forward.c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ListTree(dir / L"deep\\forward"), expected);

  // Relative and UNC destinations are refused before anything is written.
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  // With the scratch folder as current directory, a relative destination accepted by mistake would
  // show in the full listing below. The setting is process-wide, hence the restore before going
  // on.
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
  EXPECT_EQ(archive.ExtractAll(L"relative", nullptr, nullptr), ryxzip::ZIP_ERR_FAIL);
  EXPECT_EQ(archive.ExtractAll(L"\\\\server\\share\\unc", nullptr, nullptr), ryxzip::ZIP_ERR_FAIL);
  SetCurrentDirectoryW(current);
  EXPECT_EQ(ListTree(dir.Path()),
            (std::vector<std::wstring>{
                L"deep", L"deep\\back", L"deep\\back\\b.txt", L"deep\\back\\sub",
                L"deep\\back\\sub\\a.txt", L"deep\\forward", L"deep\\forward\\b.txt",
                L"deep\\forward\\sub", L"deep\\forward\\sub\\a.txt", L"p.exe"}));
}

TEST(ExtractAll, DirectoryEntriesAndFoldersOnTheWay) {
  ScratchDir dir;
  // "empty/" can come only from its own entry, since no file lies in it. "x\y\z.txt" has no folder
  // entries at all, so its parents must be made on the way.
  MakePackage(dir / L"p.exe", {Entry("docs/", "", 0), Entry("docs/a.txt", "a"),
                               Entry("empty/", "", 0), Entry("x\\y\\z.txt", "z")});
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  EXPECT_EQ(archive.ExtractAll((dir / L"out").c_str(), nullptr, nullptr), ryxzip::ZIP_OK);
  EXPECT_EQ(ListTree(dir / L"out"), (std::vector<std::wstring>{L"docs", L"docs\\a.txt", L"empty",
                                                               L"x", L"x\\y", L"x\\y\\z.txt"}));
  // A directory entry cannot be written to a named file.
  EXPECT_EQ(archive.FindEntry(L"docs/")->ExtractToFile((dir / L"f").c_str(), false),
            ryxzip::ZIP_ERR_PARAM);
}

TEST(ExtractAll, PathTooLongIsRefusedNotCut) {
  ScratchDir dir;
  std::string longName(200, 'n');
  ryxpack::PackOptions options;
  options.allowLongNames = true;
  MakePackage(dir / L"p.exe", {Entry(longName, "x")}, options);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // The folder's 63 characters, a separator and the name's 200 make 264, already past MAX_PATH
  // (260) before the scratch path is counted, while each component by itself is short enough to be
  // legal.
  std::wstring out = dir / (L"out" + std::wstring(60, L'd'));
  EXPECT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), ryxzip::ZIP_ERR_FAIL);
  EXPECT_EQ(ListTree(out), std::vector<std::wstring>{});
}

class UnsafeName : public ::testing::TestWithParam<const char*> {};

TEST_P(UnsafeName, IsRefusedBeforeAnythingOfItIsWritten) {
  ScratchDir dir;
  ryxpack::PackOptions options;
  // The builder would refuse such names itself. Sorting is off so that the name under test stays
  // at index 1, with one good entry before it and one after.
  options.checkNames = false;
  options.sortByName = false;
  MakePackage(dir / L"p.exe",
              {Entry("first.txt", "1"), Entry(GetParam(), "evil"), Entry("last.txt", "3")},
              options);
  ryxzip::ZIP_File archive;
  ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK);
  // The target lies two folders below the listed one, so a name that climbs, such as
  // "sub/../../evil.txt", would leave its file in a\b, where the listing finds it.
  std::wstring out = dir / L"a\\b\\out";
  EXPECT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), ryxzip::ZIP_ERR_FORMAT);
  // The refusal rests on the entry's name and not on the destination: no path and a harmless
  // chosen path give the same code.
  EXPECT_EQ(archive.GetEntry(1)->ExtractToFile(nullptr, false), ryxzip::ZIP_ERR_FORMAT);
  EXPECT_EQ(archive.GetEntry(1)->ExtractToFile((out + L"\\chosen.txt").c_str(), false),
            ryxzip::ZIP_ERR_FORMAT);
  EXPECT_EQ(ListTree(dir / L"a"),
            (std::vector<std::wstring>{L"b", L"b\\out", L"b\\out\\first.txt"}));
  // Names with a drive or a leading separator would land outside the scratch folder, where the
  // listing above cannot see them.
  EXPECT_FALSE(Exists(L"C:\\evil.txt"));
}

// Windows drops trailing dots and spaces from a component, so ".. " can act as "..", and a device
// name counts with an extension too, as in "con.txt". "ok.txt:stream" would name a stream of
// ok.txt. The bytes B9 and B2 are superscript digits in code page 1252, which Windows accepts as
// device numbers.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeName,
                         ::testing::Values("../evil.txt", "..\\evil.txt", "sub/../../evil.txt",
                                           "sub/..", "/evil.txt", "\\evil.txt", "C:evil.txt",
                                           "C:\\evil.txt", "C:/evil.txt",
                                           "\\\\server\\share\\evil.txt", "//server/share/evil.txt",
                                           "sub/.. /evil.txt", "sub/.../evil.txt", "ok.txt:stream",
                                           // Device names: the data would go to the device.
                                           "CON", "con.txt", "Nul", "nul .txt", "AUX.", "prn  ",
                                           "PRN. .", "COM1.log", "com9", "lpt1.tar.gz", "LPT9",
                                           "COM0", "conin$", "CONOUT$.txt", "sub/NUL/x.txt",
                                           "sub/com3", "Aux/readme.txt", "LPT\xB9.txt", "com\xB2",
                                           // Second spellings of other names, which
                                           // Windows folds: empty, "." and blank
                                           // components.
                                           "sub//x.txt", "sub/./x.txt", "./x.txt", "sub\\/x.txt",
                                           "sub/ /x.txt", "sub/. /x.txt"));

// An entry flagged as encrypted (traditional bit 0, or with strong
// encryption's bit 6) is listed, but nothing of it is ever read or made: no
// raw bytes taken for the content, no empty file, no folder.
class EncryptedEntry : public ::testing::TestWithParam<const char*> {};

TEST_P(EncryptedEntry, IsRefusedBeforeAnythingOfItIsWritten) {
  const std::string name = GetParam();
  const bool folder = name.back() == '/';
  // 0x41 is 0x40 (bit 6) with 0x01 (bit 0).
  for (uint32_t flags : {0x1u, 0x41u}) {
    ScratchDir dir;
    PackLayout layout;
    Bytes bytes = MakePackage(
        dir / L"p.exe",
        {Entry("a.txt", "first"), Entry(name, folder ? "" : "secret"), Entry("z.txt", "last")}, {},
        &layout);
    // Both headers get the flags so that they agree. Index 1 is the entry under test because the
    // three names are already in sorted order.
    ryxpack::Patch16(bytes, layout.entries[1].localHeader + ryxzip::format::kLocalFlags, flags);
    ryxpack::Patch16(bytes, layout.entries[1].centralHeader + ryxzip::format::kCentralFlags, flags);
    ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"p.exe").c_str(), bytes));

    ryxzip::ZIP_File archive;
    ASSERT_EQ(archive.Open((dir / L"p.exe").c_str(), true), ryxzip::ZIP_OK) << flags;
    ASSERT_EQ(archive.GetEntryCount(), 3u);
    const ryxzip::ZIP_FileEntry* e = archive.FindEntry(Widen(name).c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IsEncrypted());
    EXPECT_FALSE(archive.GetEntry(0)->IsEncrypted());
    // A folder entry has no data to read, so only the whole-archive check below applies to it.
    if (!folder) {
      char buffer[16];
      EXPECT_EQ(e->ExtractToMemory(buffer, e->uncompressedSize), ryxzip::ZIP_ERR_FORMAT);
      ryxzip::ZIP_ReadState state;
      EXPECT_EQ(e->OpenData(&state), ryxzip::ZIP_ERR_FORMAT);
      // The parent folders do not exist, so the check after this shows that the refusal comes
      // before any folder is made for the file.
      EXPECT_EQ(e->ExtractToFile((dir / L"one\\deep\\secret.txt").c_str(), false),
                ryxzip::ZIP_ERR_FORMAT);
      EXPECT_FALSE(Exists(dir / L"one"));
    }
    // One by one and on workers alike: the entries before it are there.
    for (uint32_t workers : {1u, 5u}) {
      std::wstring out = dir / (L"out" + std::to_wstring(workers));
      ryxzip::SetExtractionWorkers(workers);
      EXPECT_EQ(archive.ExtractAll(out.c_str(), nullptr, nullptr), ryxzip::ZIP_ERR_FORMAT);
      ryxzip::SetExtractionWorkers(0);
      EXPECT_EQ(ListTree(out), std::vector<std::wstring>{L"a.txt"}) << workers << " " << flags;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, EncryptedEntry, ::testing::Values("enc/secret.txt", "enc/"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return CaseName(info.param);
                         });

TEST(CreateDirectoryPath, DriveRootedPathsOnly) {
  ScratchDir dir;
  EXPECT_TRUE(ryxzip::CreateDirectoryPath((dir / L"x\\y/z").c_str()));
  EXPECT_TRUE(Exists(dir / L"x\\y\\z"));
  // A path that already exists, here with a final separator, counts as success, so callers need
  // not check first.
  EXPECT_TRUE(ryxzip::CreateDirectoryPath((dir / L"x\\y\\z\\").c_str()));
  EXPECT_FALSE(ryxzip::CreateDirectoryPath(L"relative\\path"));
  EXPECT_FALSE(ryxzip::CreateDirectoryPath(L"\\\\server\\share\\path"));
  // Has a drive but no root: Windows would resolve it against that drive's current directory.
  EXPECT_FALSE(ryxzip::CreateDirectoryPath(L"C:relative"));
  // A file where a folder should be stops the walk.
  ASSERT_TRUE(ryxpack::WriteWholeFile((dir / L"file").c_str(), Bytes{'f'}));
  EXPECT_FALSE(ryxzip::CreateDirectoryPath((dir / L"file\\below").c_str()));
}

TEST(SafeEntryName, AcceptsOrdinaryNames) {
  // Device numbers belong to COM and LPT and are one digit long, so "con1" and "COM10" are
  // ordinary names; U+00B4 is an accent, not a superscript digit. "dir/./x" passes here although
  // ExtractAll refuses "sub/./x.txt", so a true result does not by itself mean that an entry will
  // be extracted.
  for (const wchar_t* name :
       {L"a.txt", L"dir/sub\\file.bin", L".hidden", L"a..b", L"dir/./x", L"..x", L"x..",
        // Names that only begin like a device.
        L"CONSOLE.txt", L"con1", L"COM10", L"LPT", L"com.txt", L"nul_", L"xcon",
        L"auxiliary/prn-list.txt", L"CONIN", L"conout$$", L"com\u00B4"}) {
    EXPECT_TRUE(ryxzip::IsSafeEntryName(name)) << name;
  }
  EXPECT_FALSE(ryxzip::IsSafeEntryName(L""));
  EXPECT_FALSE(ryxzip::IsSafeEntryName(nullptr));
}

}  // namespace
