#include <windows.h>

#include <gtest/gtest.h>

TEST(Harness, RunsInsideWineWithADisplay) {
  // Wine exposes its version through ntdll; real Windows does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  EXPECT_NE(GetProcAddress(ntdll, "wine_get_version"), nullptr);
  // Windows can be created: the harness started an X display.
  HWND w = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(w, nullptr);
  DestroyWindow(w);
}
