// The folder picker of an extraction from the main window.
#include <objbase.h>
#include <shlobj.h>

#include <cwchar>

#include "ui/resources/resource.h"
#include "ui/ui.h"

namespace {

// Opens the browser on the folder that holds the package file.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM) {
  if (message == BFFM_INITIALIZED) {
    wchar_t folder[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, folder, MAX_PATH);
    // A result of MAX_PATH means the path was cut short; the browser then keeps its own starting
    // selection.
    if (n > 0 && n < MAX_PATH) {
      if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = L'\0';
      SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder));
    }
  }
  return 0;
}

// The new dialog style needs OLE started on this thread. Only a successful start is balanced;
// S_FALSE, for a thread already started, counts as one.
struct OleSession {
  bool started = SUCCEEDED(OleInitialize(nullptr));
  ~OleSession() {
    if (started) OleUninitialize();
  }
};

// Owns a reference to the shell's allocator and the picked item list. The list goes first, since
// freeing it needs the allocator.
struct PickedItem {
  IMalloc* allocator;
  LPITEMIDLIST item = nullptr;
  ~PickedItem() {
    if (item) allocator->Free(item);
    allocator->Release();
  }
};

}  // namespace

// `path` needs room for MAX_PATH characters. Cancelling returns false silently; a choice without a
// file system path shows a message first.
bool BrowseForExtractFolder(HWND owner, wchar_t* path) {
  if (!path) return false;
  wchar_t title[MAX_PATH];
  LoadResourceString(IDS_BROWSE_TITLE, title, MAX_PATH);
  OleSession ole;
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  PickedItem chosen{allocator};
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  chosen.item = SHBrowseForFolderW(&info);
  if (!chosen.item) return false;
  if (!SHGetPathFromIDListW(chosen.item, path)) {
    ShowMessage(owner, IDS_BAD_EXTRACT_FOLDER, IDS_CAPTION, MB_ICONWARNING);
    return false;
  }
  return true;
}
