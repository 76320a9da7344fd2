// Libraries loaded from the system folder when a run needs them.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "support/support.h"
#include "win/win.h"

namespace {

TEST(SystemFunction, FindsFunctionsOfSystemLibrariesOnly) {
  struct Case {
    const wchar_t* library;
    const char* function;
    bool found;
  } cases[] = {
      {L"comctl32.dll", "InitCommonControlsEx", true},
      {L"version.dll", "GetFileVersionInfoSizeW", true},
      {L"comctl32.dll", "RyxNoSuchFunction", false},
      {L"ryx_no_such_library.dll", "InitCommonControlsEx", false},
      {nullptr, "InitCommonControlsEx", false},
      {L"comctl32.dll", nullptr, false},
  };
  for (const Case& c : cases) {
    void* address = win::SystemFunctionAddress(c.library, c.function);
    EXPECT_EQ(address != nullptr, c.found) << (c.library ? support::Narrow(c.library) : "(null)")
                                           << " " << (c.function ? c.function : "(null)");
  }
}

TEST(SystemFunction, LoadsTheLibraryOnItsFirstCallAndKeepsIt) {
  // The test program does not import comctl32: the load is the helper's.
  ASSERT_EQ(GetModuleHandleW(L"comctl32.dll"), nullptr);

  const auto init =
      win::SystemFunction<decltype(&InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx");
  ASSERT_NE(init, nullptr);
  HMODULE loaded = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(loaded, nullptr) << "the library went with the call";
  EXPECT_EQ(reinterpret_cast<void*>(init),
            reinterpret_cast<void*>(GetProcAddress(loaded, "InitCommonControlsEx")));
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  EXPECT_TRUE(init(&controls));
  WNDCLASSEXW progress = {sizeof(progress)};
  EXPECT_TRUE(GetClassInfoExW(nullptr, PROGRESS_CLASSW, &progress));
}

TEST(LoadSystemLibrary, NeverLoadsALibraryFromTheProgramsFolder) {
  const std::wstring planted = support::ProgramFolder() + L"\\ryx_planted.dll";
  ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES) << "no planted library";
  ASSERT_EQ(GetModuleHandleW(L"ryx_planted.dll"), nullptr);

  EXPECT_EQ(win::LoadSystemLibrary(L"ryx_planted.dll"), nullptr);
  EXPECT_EQ(win::SystemFunctionAddress(L"ryx_planted.dll", "RyxPlanted"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"ryx_planted.dll"), nullptr);

  // The plain search finds it where it lies: the refusal above was the helper's.
  win::Module plain(LoadLibraryW(L"ryx_planted.dll"));
  ASSERT_TRUE(plain) << "the planted library does not load at all";
  EXPECT_NE(GetProcAddress(plain.Get(), "RyxPlanted"), nullptr);
}

}  // namespace
