// The marker of a run in an "/instpath:" folder, its journal, and the
// clean-up of a run that did not end.
#include "stub/workjournal.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <memory>
#include <set>

#include "ryxzip/entry_name.h"
#include "ryxzip/ryxzip.h"
#include "safefolder/safefolder.h"
#include "stub/workdir.h"

namespace {

using win::IsSeparator;

// The journal of a run stays small; a bigger file is nobody's journal.
constexpr LONGLONG kJournalLimitBytes = 64LL * 1024 * 1024;
constexpr wchar_t kAsidePrefix[] = L".ryxkept-";

// Only Administrators and SYSTEM may change the journal, whatever the
// caller's folder lets others do there.
constexpr wchar_t kMarkerSddl[] = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)";

bool Protect(HANDLE file) {
  win::LocalMemory descriptor;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  return ConvertStringSecurityDescriptorToSecurityDescriptorW(kMarkerSddl, SDDL_REVISION_1,
                                                              descriptor.Receive(), nullptr) &&
         GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted) && present &&
         SetSecurityInfo(file, SE_FILE_OBJECT,
                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

std::wstring Join(const wchar_t* folder, const std::wstring& relative) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  for (wchar_t c : relative) path += c == L'/' ? L'\\' : c;
  if (path.size() > 1 && path.back() == L'\\') path.pop_back();
  return path;
}

// A folder on the way to the name that became a link since the run noted
// it: removing through it would reach outside the working folder.
bool LinkOnTheWay(const wchar_t* folder, const std::wstring& relative) {
  std::wstring path = folder;
  for (size_t i = 0; i < relative.size(); ++i) {
    if (!IsSeparator(relative[i])) continue;
    if (i + 1 == relative.size()) break;
    const DWORD attributes = GetFileAttributesW(Join(folder, relative.substr(0, i)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return true;
  }
  return false;
}

// What the run left at a name goes, with the tree's rules (a link as a
// link). What is still open stays and counts as not removed: handed to the
// restart, it would take the caller's file put back at its name.
bool RemoveLeftover(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  bool held = false;
  const bool removed =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)
          ? RemoveDirectoryTree(path.c_str(), &held)
          : RemoveOneFile(path.c_str(), attributes, &held);
  return removed && !held;
}

// The set-aside folder is the dead run's own: a plain folder of an account
// that a standard user cannot hand things to.
bool IsTrustedAsideFolder(const std::wstring& path) {
  win::Handle folder(CreateFileW(
      path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  return folder.Valid() &&
         GetFileInformationByHandleEx(folder.Get(), FileAttributeTagInfo, &tag, sizeof(tag)) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         safefolder::HasAllowedOwner(folder.Get());
}

bool IsAsideName(const std::wstring& name) {
  return name.compare(0, wcslen(kAsidePrefix), kAsidePrefix) == 0 &&
         name.find_first_of(L"\\/:") == std::wstring::npos;
}

// "K\t7\tsub\file.dll", "F\tsetup.exe", "N\t3": kind, [index,] path.
bool ParseLine(const std::wstring& line, JournalRecord& record) {
  if (line.size() < 3 || line[1] != L'\t') return false;
  record.kind = line[0];
  std::wstring rest = line.substr(2);
  if (record.kind == L'N') {
    if (rest.size() > 3 || rest.find_first_not_of(L"0123456789") != std::wstring::npos)
      return false;
    record.index = static_cast<unsigned>(wcstoul(rest.c_str(), nullptr, 10));
    return record.index > 0;
  }
  if (record.kind == L'K') {
    const size_t tab = rest.find(L'\t');
    if (tab == 0 || tab == std::wstring::npos) return false;
    for (size_t i = 0; i < tab; ++i) {
      if (rest[i] < L'0' || rest[i] > L'9') return false;
    }
    record.index = static_cast<unsigned>(wcstoul(rest.substr(0, tab).c_str(), nullptr, 10));
    rest = rest.substr(tab + 1);
  }
  record.path = rest;
  switch (record.kind) {
    case L'A':
      return IsAsideName(record.path);
    case L'K':
    case L'F':
    case L'D':
      return IsSafeRelativePath(record.path.c_str());
    default:
      return false;
  }
}

}  // namespace

bool IsSafeRelativePath(const wchar_t* path) {
  return ryxzip::IsSafeEntryName(path) && !ryxzip::HasFoldedComponent(path);
}

RunMarker::~RunMarker() {
  LARGE_INTEGER size = {};
  if (file_.Valid() && GetFileSizeEx(file_.Get(), &size) && size.QuadPart == 0) Finish();
}

RunMarker::Claim RunMarker::Open(const wchar_t* folder) {
  file_.Reset();
  pending_.clear();
  path_ = Join(folder, kRunMarkerName);
  HANDLE h = safefolder::OpenPlainFile(
      path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    // Held by a run, or being deleted by one that is just ending.
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? Claim::kBusy
                                                                            : Claim::kFailed;
  }
  file_.Reset(h);
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(h, &size) || (size.QuadPart > 0 && (size.QuadPart > kJournalLimitBytes ||
                                                         !safefolder::HasAllowedOwner(h)))) {
    // A journal someone else could have written is never acted on.
    file_.Reset();
    return Claim::kFailed;
  }
  if (!Protect(h)) {
    // A journal left by a run before stays for a later try.
    if (size.QuadPart == 0) Finish();
    file_.Reset();
    return Claim::kFailed;
  }
  return Claim::kClaimed;
}

std::vector<JournalRecord> RunMarker::Records() {
  std::vector<JournalRecord> records;
  LARGE_INTEGER size = {};
  if (!file_.Valid() || !GetFileSizeEx(file_.Get(), &size) || size.QuadPart == 0 ||
      size.QuadPart > kJournalLimitBytes) {
    return records;
  }
  const size_t chars = static_cast<size_t>(size.QuadPart) / sizeof(wchar_t);
  std::wstring text(chars, L'\0');
  DWORD got = 0;
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) ||
      !ReadFile(file_.Get(), text.data(), static_cast<DWORD>(chars * sizeof(wchar_t)), &got,
                nullptr)) {
    return records;
  }
  text.resize(got / sizeof(wchar_t));
  size_t begin = 0;
  for (size_t end = text.find(L'\n'); end != std::wstring::npos;
       begin = end + 1, end = text.find(L'\n', begin)) {
    JournalRecord record;
    if (ParseLine(text.substr(begin, end - begin), record)) records.push_back(record);
  }
  return records;
}

void RunMarker::Append(wchar_t kind, const std::wstring& path, unsigned index) {
  if (!file_.Valid()) return;
  pending_ += kind;
  pending_ += L'\t';
  if (kind == L'K') {
    pending_ += std::to_wstring(index);
    pending_ += L'\t';
  }
  pending_ += path;
  pending_ += L'\n';
}

bool RunMarker::Commit() {
  if (!file_.Valid()) return false;
  if (pending_.empty()) return true;
  LARGE_INTEGER end = {};
  DWORD written = 0;
  const DWORD bytes = static_cast<DWORD>(pending_.size() * sizeof(wchar_t));
  const bool ok = SetFilePointerEx(file_.Get(), end, nullptr, FILE_END) &&
                  WriteFile(file_.Get(), pending_.data(), bytes, &written, nullptr) &&
                  written == bytes;
  pending_.clear();
  return ok;
}

bool RunMarker::Clear() {
  pending_.clear();
  LARGE_INTEGER start = {};
  return file_.Valid() && SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) &&
         SetEndOfFile(file_.Get());
}

void RunMarker::Finish() {
  if (!file_.Valid()) return;
  Clear();
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool deleted = SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition,
                                                  sizeof(disposition)) != FALSE;
  file_.Reset();
  // Gone as it is let go; otherwise by name, which fails harmlessly once
  // another run holds it.
  if (!deleted) DeleteFileW(path_.c_str());
}

bool RecoverStrandedRun(const wchar_t* folder, const std::vector<JournalRecord>& records,
                        unsigned* newLevels) {
  if (newLevels) *newLevels = 0;
  std::wstring aside;
  std::vector<const JournalRecord*> kept;
  std::set<std::wstring, NoCaseLess> keptNames;
  for (const JournalRecord& record : records) {
    if (record.kind == L'A') aside = record.path;
    if (record.kind == L'N' && newLevels) *newLevels = record.index;
    if (record.kind == L'K') {
      kept.push_back(&record);
      keptNames.insert(record.path);
    }
  }
  bool ok = true;
  // The run's own files first, as its end would have removed them; a name
  // that was the caller's waits for its set-aside copy below.
  for (const JournalRecord& record : records) {
    if ((record.kind != L'F' && record.kind != L'D') || keptNames.count(record.path)) continue;
    if (LinkOnTheWay(folder, record.path)) continue;
    ok = RemoveLeftover(Join(folder, record.path)) && ok;
  }
  if (kept.empty()) return ok;
  const std::wstring asidePath = Join(folder, aside);
  if (aside.empty() || GetFileAttributesW(asidePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return ok;  // nothing went aside yet, or it all came back
  }
  if (!IsTrustedAsideFolder(asidePath)) return false;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    const std::wstring copy = asidePath + L"\\" + std::to_wstring((*it)->index);
    if (GetFileAttributesW(copy.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    const std::wstring original = Join(folder, (*it)->path);
    if (LinkOnTheWay(folder, (*it)->path) || !RemoveLeftover(original) ||
        !MoveFileExW(copy.c_str(), original.c_str(), 0)) {
      ok = false;
    }
  }
  return ok && RemoveDirectoryW(asidePath.c_str());
}
