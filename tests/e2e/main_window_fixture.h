// What the main window tests share: the window's caption, controls and
// prompts, packages around a small definition, the fixture that builds one
// and starts the real stub on it, and the searches for the stub's windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "ryxpack/ryxpack.h"
#include "uidriver/uidriver.h"

namespace mainwindow {

const wchar_t kCaption[] = L"Brelmont Package Setup";
const int kInstall = 1002, kExtract = 1003, kClose = 1004, kPrompt = 1001, kDescription = 1006;
const wchar_t kPromptBoth[] =
    L"Brelmont Setup is ready to install the contents of this package.  Press 'Install' to run the "
    L"installation program or press 'Extract...' to only extract the files.";
const wchar_t kPromptInstall[] =
    L"Brelmont Setup is ready to install the contents of this package.  Press 'Install' to run the "
    L"installation program or press 'Close' to exit.";
const wchar_t kPromptExtract[] =
    L"Press the 'Extract' button to save the package contents in a folder on your computer, or "
    L"choose "
    L"'Close' to exit.";

inline ryxpack::PackEntry Entry(const std::string& name, const std::string& text,
                                uint16_t date = 0x21, uint16_t time = 0) {
  ryxpack::PackEntry e;
  e.name = name;
  e.data.assign(text.begin(), text.end());
  e.dosDate = date;
  e.dosTime = time;
  return e;
}

inline std::string Definition(bool withCommand) {
  return std::string(
             "<?xml version=\"1.0\"?>\n<ryx_package version=\"2.0.1.0\">\n"
             "  <filename>window.exe</filename>\n"
             "  <name><name_xlate lang=\"en\">Window Test Driver</name_xlate></name>\n"
             "  <version value=\"1.2.3\"/>\n"
             "  <description><description_xlate lang=\"en\">Drives the "
             "window.</description_xlate></description>\n"
             "  <installation><install>") +
         (withCommand ? "<command>setup.exe</command>" : "") +
         "</install></installation>\n</ryx_package>\n";
}

inline std::string PackageData(const std::string& settings, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?>\n<ryx_pkg_data><settings>" + settings + "</settings>" + extra +
         "</ryx_pkg_data>\n";
}

inline std::string Setting(const char* name, const char* value) {
  return std::string("<value name=\"") + name + "\" value=\"" + value + "\"/>";
}

// The main window of the stub just started, or null, the stub then ended
// (a test that gives up on it leaves nothing running).
inline HWND WaitForMainWindow(uidriver::Process& stub) {
  HWND w = uidriver::WaitForWindow(kCaption, 30000, stub.Id(), L"#32770");
  if (!w) stub.Kill();
  return w;
}

class MainWindow : public ::testing::Test {
 protected:
  MainWindow() : dir_(L"mainwin") {}

  // Builds window.exe with the given package data and starts it with `args`.
  HWND Start(const std::string& packageData, const std::wstring& args = L"",
             bool withCommand = true, std::vector<ryxpack::PackEntry> extra = {}) {
    std::vector<ryxpack::PackEntry> entries = {Entry("window.xml", Definition(withCommand)),
                                               Entry("setup.exe", "not run here")};
    if (!packageData.empty()) entries.push_back(Entry("ryx_data.xml", packageData));
    for (auto& e : extra) entries.push_back(std::move(e));
    ryxpack::PackOptions options;
    options.stubPath = support::SiblingProgram(L"ryxstub.exe");
    std::string error;
    package_ = dir_.File(L"window.exe");
    EXPECT_TRUE(ryxpack::BuildPackageFile(entries, options, package_.c_str(), nullptr, &error))
        << error;
    EXPECT_TRUE(stub_.Start(package_, args));
    return WaitForMainWindow(stub_);
  }

  DWORD CloseAndWait(HWND window, int command = kClose) {
    // Esc and the close box send IDCANCEL, which has no control of its own.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    DWORD code = 0xFFFF;
    if (!stub_.Wait(30000, code)) stub_.Kill();
    return code;
  }

  e2e::ScratchDir dir_;
  std::wstring package_;
  uidriver::Process stub_;
};

// True when the control gets the keyboard focus within two seconds.
inline bool FocusMovesTo(HWND window, int id) {
  for (int i = 0; i < 40; ++i) {
    if (uidriver::State(window, id).focused) return true;
    Sleep(50);
  }
  return false;
}

struct OtherDialog {
  DWORD pid;
  HWND except;
  HWND found;
};

inline BOOL CALLBACK FindOtherDialog(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<OtherDialog*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner == s->pid && w != s->except && IsWindowVisible(w) &&
      uidriver::ClassName(w) == L"#32770") {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace mainwindow
