#include "safefolder/safefolder.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <string>

#include "win/win.h"

namespace safefolder {

namespace {

constexpr wchar_t kTrustedInstallerSid[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

using win::IsSeparator;

// The account this process runs as (SYSTEM under a deployment tool, the
// administrator otherwise): what it made itself it may use again.
bool IsOwnAccount(PSID sid) {
  win::Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
  alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &size)) return false;
  return EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid) != FALSE;
}

}  // namespace

// A standard user cannot hand a folder to these accounts; a folder that
// belongs to anyone else may have been planted. An owner that cannot be read
// gives no reason to refuse.
bool HasAllowedOwner(HANDLE object) {
  PSID owner = nullptr;
  win::LocalMemory descriptor;
  if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, descriptor.Receive()) != ERROR_SUCCESS ||
      !owner || !IsValidSid(owner)) {
    return true;
  }
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
      IsWellKnownSid(owner, WinLocalSystemSid))
    return true;
  win::LocalMemory installer;
  if (ConvertStringSidToSidW(kTrustedInstallerSid, installer.Receive()) &&
      EqualSid(owner, installer.Get()))
    return true;
  return IsOwnAccount(owner);
}

namespace {

// A level held open without delete sharing cannot be renamed or removed,
// so it cannot be swapped for a link while it is held. Only a handle with
// data access (the folder's listing) takes part in sharing: one that reads
// nothing but attributes and security would keep no rename out. The handle
// is the folder itself, not what a link would lead to.
HANDLE OpenLevel(const wchar_t* path) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD tries[] = {READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                         FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, FILE_READ_ATTRIBUTES};
  HANDLE h = INVALID_HANDLE_VALUE;
  for (DWORD access : tries) {
    h = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  return h;
}

bool HandleIsPlainFolder(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof(tag))) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsDotComponent(const wchar_t* start, std::size_t length) {
  return (length == 1 && start[0] == L'.') || (length == 2 && start[0] == L'.' && start[1] == L'.');
}

// Appends '\' and the component to `path` (of MAX_PATH + 1); false when it
// would not fit the path limit.
bool AppendComponent(wchar_t* path, std::size_t& length, const wchar_t* component,
                     std::size_t componentLength) {
  const std::size_t slash = length > 0 && IsSeparator(path[length - 1]) ? 0 : 1;
  if (length + slash + componentLength > MAX_PATH) return false;
  if (slash) path[length++] = L'\\';
  wmemcpy(path + length, component, componentLength);
  length += componentLength;
  path[length] = L'\0';
  return true;
}

}  // namespace

std::size_t RootLength(const wchar_t* path) {
  if (!path) return 0;
  if (((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':') {
    return IsSeparator(path[2]) ? 3 : 0;  // "C:name" is relative to the drive's current folder
  }
  if (!IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  if (path[2] == L'?' || path[2] == L'.') return 0;  // device and long-path forms
  std::size_t i = 2;
  for (int part = 0; part < 2; ++part) {
    const std::size_t start = i;
    while (path[i] && !IsSeparator(path[i])) ++i;
    if (i == start) return 0;
    if (part == 0) {
      if (!path[i]) return 0;
      ++i;
    }
  }
  return IsSeparator(path[i]) ? i + 1 : i;
}

FolderChain::~FolderChain() { Release(); }

void FolderChain::Release() {
  for (HANDLE h : held_) CloseHandle(h);
  held_.clear();
}

ChainResult FolderChain::Make(const wchar_t* folder, const ChainOptions& options) {
  Release();
  firstCreated_[0] = L'\0';
  if (!folder || wcsnlen(folder, MAX_PATH + 1) > MAX_PATH || !options.create)
    return ChainResult::kNotMade;
  const std::size_t root = RootLength(folder);
  if (root == 0) return ChainResult::kNotMade;

  wchar_t path[MAX_PATH + 1];
  std::size_t length = root;
  for (std::size_t i = 0; i < root; ++i) path[i] = IsSeparator(folder[i]) ? L'\\' : folder[i];
  path[length] = L'\0';

  win::LocalMemory descriptor;
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
  if (options.sddl) {
    // Never fall back to a folder without its protection.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(options.sddl, SDDL_REVISION_1,
                                                              descriptor.Receive(), nullptr)) {
      return ChainResult::kNotMade;
    }
    attributes.lpSecurityDescriptor = descriptor.Get();
  }

  std::vector<std::wstring> created;
  ChainResult result = ChainResult::kReady;
  const wchar_t* p = folder + root;
  while (result == ChainResult::kReady) {
    while (IsSeparator(*p)) ++p;
    const wchar_t* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    if (end == p) break;
    const std::size_t componentLength = static_cast<std::size_t>(end - p);
    if (IsDotComponent(p, componentLength) || !AppendComponent(path, length, p, componentLength)) {
      result = ChainResult::kNotMade;
      break;
    }
    p = end;

    DWORD found = GetFileAttributesW(path);
    bool made = false;
    if (found == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        result = ChainResult::kNotMade;
        break;
      }
      // Only the topmost new level carries the security; what lies below
      // inherits it.
      if (options.create(path, created.empty() && options.sddl ? &attributes : nullptr)) {
        made = true;
        created.emplace_back(path);
        if (created.size() == 1) wcsncpy_s(firstCreated_, MAX_PATH + 1, path, _TRUNCATE);
      } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
        found = GetFileAttributesW(path);  // made by someone else meanwhile: checked like any other
      } else {
        result = ChainResult::kNotMade;
        break;
      }
    }
    if (!made) {
      if (found == INVALID_FILE_ATTRIBUTES || !(found & FILE_ATTRIBUTE_DIRECTORY)) {
        result = ChainResult::kNotMade;
        break;
      }
      if (found & FILE_ATTRIBUTE_REPARSE_POINT) {
        result = ChainResult::kLink;
        break;
      }
    }
    HANDLE level = OpenLevel(path);
    if (level == INVALID_HANDLE_VALUE) {
      result = ChainResult::kNotMade;
      break;
    }
    held_.push_back(level);
    if (!HandleIsPlainFolder(level)) {
      result = ChainResult::kLink;
    } else if (!made && options.checkOwner && !HasAllowedOwner(level)) {
      result = ChainResult::kForeignOwner;
    }
  }
  if (result == ChainResult::kReady) return result;

  // What this call made goes again, deepest first; all of it is empty.
  Release();
  for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveDirectoryW(it->c_str());
  firstCreated_[0] = L'\0';
  return result;
}

HANDLE OpenPlainFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) {
  if (!path || (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(path, access | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  win::Handle opened(h);
  // What was opened must be the named file itself, with no other name that
  // another account could reach it by.
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof(tag)) ||
      (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      !GetFileInformationByHandle(h, &info) || info.nNumberOfLinks != 1) {
    opened.Reset();
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return opened.Release();
}

}  // namespace safefolder
