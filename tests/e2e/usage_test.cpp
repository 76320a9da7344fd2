// The real stub under Wine: the usage dialog and the program's import table.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "e2e/e2e_util.h"
#include "uidriver/uidriver.h"

using ::testing::Contains;

namespace {

const wchar_t kUsageTitle[] = L"Command Line Usage for Vardel Package Setup";

// Help is combined with the silent switch and /dosretcode here, so a stub that let either of them
// suppress the dialog would fail at the window wait. Closing the dialog must end the process with
// code 1.
TEST(UsageDialog, HelpWinsOverSilentAndClosingExitsWithOne) {
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(support::SiblingProgram(L"ryxstub.exe"), L"/? /s /dosretcode"));
  HWND dialog = uidriver::WaitForWindow(kUsageTitle, 30000, stub.Id());
  ASSERT_NE(dialog, nullptr) << "usage dialog did not appear";

  // Each text is looked up on its own, so the order of the child windows and extra texts among
  // them do not matter.
  auto texts = uidriver::ChildTexts(dialog);
  for (const wchar_t* expected :
       {L"Parameter", L"Description", L"/help, /h, /?",
        L"Displays command line usage help (this dialog box).", L"/silent, /s",
        L"Installs without user interaction.", L"/reboot, /r",
        L"Allow the system to reboot if installation requires it (only applicable with /silent).",
        L"/force, /f",
        L"Allow a downgrade or reinstall if already up to date (only applicable with /silent).",
        L"Close"}) {
    EXPECT_THAT(texts, Contains(std::wstring(expected)));
  }
  // The button state has to be read before the click below, which closes the dialog.
  uidriver::ControlState close = uidriver::State(dialog, IDCANCEL);
  EXPECT_TRUE(close.visible);
  EXPECT_TRUE(close.isDefault);

  ASSERT_TRUE(uidriver::Click(dialog, IDCANCEL));
  // Starts at a value other than the expected 1, so a code that was never filled in cannot pass.
  DWORD code = 0xFFFF;
  ASSERT_TRUE(stub.Wait(30000, code));
  EXPECT_EQ(code, 1u);
}

TEST(UsageDialog, EscapeClosesItToo) {
  uidriver::Process stub;
  ASSERT_TRUE(stub.Start(support::SiblingProgram(L"ryxstub.exe"), L"--help"));
  HWND dialog = uidriver::WaitForWindow(kUsageTitle, 30000, stub.Id());
  ASSERT_NE(dialog, nullptr);
  // Posting returns at once instead of waiting for the dialog to handle the message; the wait
  // below then sees the process end.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);  // what Esc sends
  DWORD code = 0xFFFF;
  ASSERT_TRUE(stub.Wait(30000, code));
  EXPECT_EQ(code, 1u);
}

// Reads the names of the DLLs that a PE file imports statically.
std::set<std::string> ImportedDlls(const std::string& image) {
  std::set<std::string> names;
  // Tells whether a range lies inside the file; the headers, descriptors and names are checked
  // with it before they are read.
  auto at = [&](size_t offset, size_t size) { return offset + size <= image.size(); };
  if (!at(0, sizeof(IMAGE_DOS_HEADER))) return names;
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  if (!at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS32))) return names;
  // The image is taken as 32-bit PE: in a 64-bit one the data directories sit 16 bytes further on.
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto sections = IMAGE_FIRST_SECTION(nt);
  // Import data is addressed as loaded in memory, but the image here is the raw file. With a
  // section at address 0x2000 whose raw data starts at 0x600, address 0x2010 becomes offset 0x610.
  auto toOffset = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    // An address in no section maps to the end of the file, where the range check fails, so the
    // walk stops.
    return image.size();
  };
  for (size_t off = toOffset(dir.VirtualAddress); at(off, sizeof(IMAGE_IMPORT_DESCRIPTOR));
       off += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + off);
    // A descriptor without a name ends the table.
    if (desc->Name == 0) break;
    size_t nameOff = toOffset(desc->Name);
    if (!at(nameOff, 1)) break;
    std::string name(image.data() + nameOff,
                     strnlen(image.data() + nameOff, image.size() - nameOff));
    // Lower case lets the tests compare with plain literals, however the linker spelled the names.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    names.insert(name);
  }
  return names;
}

TEST(ImportTable, NamesOnlyDllsFromTheSystemSet) {
  std::string image;
  ASSERT_TRUE(e2e::ReadWholeFile(support::SiblingProgram(L"ryxstub.exe"), image));
  const std::set<std::string> allowed = {
      "kernel32.dll", "user32.dll",  "gdi32.dll",    "advapi32.dll", "shell32.dll", "ole32.dll",
      "oleaut32.dll", "shlwapi.dll", "comdlg32.dll", "msvcrt.dll",   "comctl32.dll"};
  std::set<std::string> imported = ImportedDlls(image);
  // An empty set would pass the loop below without checking anything.
  ASSERT_THAT(imported, Contains(std::string("kernel32.dll")));  // the reader works
  for (const std::string& dll : imported) {
    EXPECT_TRUE(allowed.count(dll)) << dll << " would be found through the program's own folder";
  }
}

// The libraries only windows need are loaded for the first window, from the
// system folder: a run that shows none (a silent install, an extraction to a
// folder) does not load them with the program.
TEST(ImportTable, NamesNoLibraryOnlyWindowsNeed) {
  std::string image;
  ASSERT_TRUE(e2e::ReadWholeFile(support::SiblingProgram(L"ryxstub.exe"), image));
  std::set<std::string> imported = ImportedDlls(image);
  ASSERT_THAT(imported, Contains(std::string("user32.dll")));  // the reader works
  for (const char* dll : {"comctl32.dll", "riched32.dll", "riched20.dll"}) {
    EXPECT_FALSE(imported.count(dll)) << dll << " is loaded with every run";
  }
}

}  // namespace
