// Extract... from the main window of the real stub: the folder picker,
// opened on the package's own folder, and the extraction into the folder
// chosen, with the window staying open.
#include <windows.h>
#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/main_window_fixture.h"
#include "e2e/run_util.h"

namespace mainwindow {
namespace {

BOOL CALLBACK FindTree(HWND w, LPARAM p) {
  if (uidriver::ClassName(w) == L"SysTreeView32") {
    *reinterpret_cast<HWND*>(p) = w;
    return FALSE;
  }
  return TRUE;
}

// The text of the tree view's selected item in another process: the item
// record and its text buffer have to live in that process.
std::wstring SelectedTreeText(HWND tree, DWORD pid) {
  std::wstring text;
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return text;
  const LRESULT selected = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  auto* remote =
      static_cast<BYTE*>(VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  if (selected && remote) {
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = reinterpret_cast<HTREEITEM>(selected);
    item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    item.cchTextMax = MAX_PATH;
    wchar_t buffer[MAX_PATH] = {};
    if (WriteProcessMemory(process, remote, &item, sizeof(item), nullptr) &&
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) &&
        ReadProcessMemory(process, remote + sizeof(TVITEMW), buffer,
                          sizeof(buffer) - sizeof(wchar_t), nullptr)) {
      text = buffer;
    }
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return text;
}

// Extract... asks for a folder, opened on the package's own folder; OK
// extracts there and the window stays open.
TEST(MainWindowRun, ExtractAsksForAFolderOpenedOnThePackage) {
  // Not under the temporary folder: the shell's tree does not show that
  // (hidden) folder, so the picker could not be seen selecting it.
  e2e::ScratchDir dir(L"mainextract", L"C:\\");
  runtest::PackageRecipe spec;
  spec.tag = L"mainextract";
  runtest::Package package = runtest::BuildPackage(dir, spec);
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(package.path, L""));
  HWND w = WaitForMainWindow(stub);
  ASSERT_NE(w, nullptr);
  uidriver::Click(w, kExtract);

  OtherDialog search{stub.Id(), w, nullptr};
  for (int i = 0; i < 200 && !search.found; ++i) {
    Sleep(50);
    EnumWindows(FindOtherDialog, reinterpret_cast<LPARAM>(&search));
  }
  ASSERT_NE(search.found, nullptr) << "no folder picker";
  EXPECT_THAT(uidriver::ChildTexts(search.found),
              ::testing::Contains(
                  std::wstring(L"Select a folder to hold the extracted package contents.")));
  // The picker opens on the package's folder (it fills its tree first).
  HWND tree = nullptr;
  EnumChildWindows(search.found, FindTree, reinterpret_cast<LPARAM>(&tree));
  ASSERT_NE(tree, nullptr);
  const std::wstring leaf = dir.Path().substr(dir.Path().find_last_of(L'\\') + 1);
  std::wstring selected;
  for (int i = 0; i < 300 && selected != leaf; ++i) {
    Sleep(100);
    selected = SelectedTreeText(tree, stub.Id());
  }
  ASSERT_EQ(selected, leaf) << "the picker did not open on the package's folder";
  uidriver::Click(search.found, IDOK);

  // The setup utility of the package lands beside the package.
  const std::wstring extracted = dir.File(L"setup.exe");
  for (int i = 0; i < 200 && !runtest::Exists(extracted); ++i) Sleep(50);
  EXPECT_TRUE(runtest::Exists(extracted));
  Sleep(2500);  // the progress window's 2 seconds
  EXPECT_TRUE(IsWindow(w)) << "the window stays open after an extraction";
  EXPECT_EQ(uidriver::Text(uidriver::Control(w, kPrompt)), kPromptBoth);
  PostMessageW(w, WM_COMMAND, kClose, 0);
  DWORD code = 0xFFFF;
  if (!stub.Wait(30000, code)) stub.Kill();
  EXPECT_EQ(code, 3u);
}

}  // namespace
}  // namespace mainwindow
