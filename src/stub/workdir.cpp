#include "stub/workdir.h"

#include <objbase.h>
#include <sddl.h>

#include <cwchar>

#include "win/win.h"

namespace {

constexpr int kGuidTextChars = 38;  // "{8-4-4-4-12}"

bool DeleteAtRestart(const wchar_t* path) {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// What could not be deleted now: left for the caller's next attempt when it
// asked to hear of it, else handed to Windows for the next restart. False
// when the restart refuses it.
bool NotDeletedNow(const wchar_t* path, bool* held) {
  if (held) {
    *held = true;
    return true;
  }
  return DeleteAtRestart(path);
}

// A junction or symbolic link goes as a link. Its attributes are left alone:
// changing them by path would change the target's.
bool RemoveLink(const wchar_t* path, DWORD attributes, bool* held) {
  const BOOL removed =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path) : DeleteFileW(path);
  return removed || NotDeletedNow(path, held);
}

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

bool CreateWorkDirIn(const wchar_t* tempFolder, wchar_t* buffer, int capacity,
                     CreateFolderFn create) {
  if (!tempFolder || !create) return false;
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return false;
  win::TaskMemory<wchar_t> name;
  if (FAILED(StringFromCLSID(guid, name.Receive())) || wcslen(name.Get()) != kGuidTextChars)
    return false;
  if (!buffer || capacity < kWorkPathChars) return false;
  // The folder path stays within 260 characters and within the buffer.
  const size_t room =
      static_cast<size_t>(capacity) < kWorkPathChars + 1 ? capacity : kWorkPathChars + 1;
  if (!win::JoinPath(buffer, room, tempFolder, name.Get())) return false;

  win::LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kWorkDirSddl, SDDL_REVISION_1,
                                                            descriptor.Receive(), nullptr)) {
    return false;  // never fall back to an unprotected folder
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.Get(), FALSE};
  return create(buffer, &attributes) != FALSE;
}

bool CreateTempWorkDir(wchar_t* buffer, int capacity) {
  wchar_t temp[kWorkPathChars + 1];
  const DWORD length = GetTempPathW(kWorkPathChars + 1, temp);
  if (length == 0 || length > kWorkPathChars) return false;
  return CreateWorkDirIn(temp, buffer, capacity);
}

bool RemoveDirectoryTree(const wchar_t* path, bool* held) {
  if (!path || !path[0]) return false;
  const size_t length = wcsnlen(path, kWorkPathChars + 1);
  if (length > kWorkPathChars) return false;

  // Checked again at every level: a folder swapped for a link after the
  // parent's search is still not entered.
  const DWORD own = GetFileAttributesW(path);
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
    RemoveLink(path, own, held);
    return true;
  }

  wchar_t pattern[kWorkPathChars + 3];
  if (!win::JoinPath(pattern, sizeof(pattern) / sizeof(pattern[0]), path, L"*")) return false;
  WIN32_FIND_DATAW entry;
  win::FindHandle find(FindFirstFileW(pattern, &entry));
  if (!find) return false;

  do {
    if (IsDotEntry(entry.cFileName)) continue;
    wchar_t child[kWorkPathChars + 1];
    // Too long for the plain path functions: left, so the folder goes at restart.
    if (!win::JoinPath(child, kWorkPathChars + 1, path, entry.cFileName)) continue;
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) {
        SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
      }
      if (!RemoveDirectoryTree(child, held)) return false;
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      RemoveLink(child, attributes, held);
    } else {
      RemoveOneFile(child, attributes, held);
    }
  } while (FindNextFileW(find.Get(), &entry));
  find.Reset();

  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(path)) NotDeletedNow(path, held);
  return true;
}

bool RemoveOneFile(const wchar_t* path, DWORD attributes, bool* held) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLink(path, attributes, held);
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) {
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  }
  return DeleteFileW(path) || NotDeletedNow(path, held);
}
