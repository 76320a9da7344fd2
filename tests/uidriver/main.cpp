// Console front end of the UI driver, for scripts and for looking at windows by hand.
//   uidriver texts CAPTION [TIMEOUT_MS]      prints the window's child texts
//   uidriver click CAPTION ID [TIMEOUT_MS]   clicks control ID of the window
//   uidriver syscommand CAPTION ID [TIMEOUT_MS]  posts the system-menu command ID to the window
//   uidriver clickfront ID                   clicks control ID of the foreground window
//   uidriver bounds CAPTION [TIMEOUT_MS]     prints WxH+X+Y: what the visible top-level
//                                            windows of the window's process cover
// A CAPTION may write any character as \uXXXX (four hex digits): Wine decodes
// a program's arguments in the Unix locale, which need not hold the language
// of the windows.
//   uidriver run TIMEOUT_MS EXE [ARGS...]    starts EXE, waits, prints its exit code and
//                                            exits with it (so a copy can stand in as a parent)
#include <cstdio>
#include <cwchar>
#include <string>

#include "uidriver/uidriver.h"

namespace {

void Print(const std::wstring& s) {
  // UTF-8, so that scripts on the Unix side can read every language.
  int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
}

std::wstring Caption(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* p = text; *p; ++p) {
    if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6) {
      wchar_t hex[5] = {p[2], p[3], p[4], p[5], 0};
      wchar_t* end = nullptr;
      const unsigned long code = std::wcstoul(hex, &end, 16);
      if (end == hex + 4) {
        out += static_cast<wchar_t>(code);
        p += 5;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

struct Covered {
  DWORD pid = 0;
  RECT rect = {};
};

BOOL CALLBACK CoverWindow(HWND w, LPARAM p) {
  auto* covered = reinterpret_cast<Covered*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  RECT r;
  if (pid == covered->pid && IsWindowVisible(w) && GetWindowRect(w, &r)) {
    UnionRect(&covered->rect, &covered->rect, &r);
  }
  return TRUE;
}

DWORD Timeout(int argc, wchar_t** argv, int index) {
  return argc > index ? static_cast<DWORD>(_wtoi(argv[index])) : 10000;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: uidriver texts|click|run ...\n", stderr);
    return 2;
  }
  std::wstring cmd = argv[1];
  if (cmd == L"texts") {
    HWND w = uidriver::WaitForWindow(Caption(argv[2]), Timeout(argc, argv, 3));
    if (!w) return 3;
    Print(uidriver::Text(w));
    for (const auto& t : uidriver::ChildTexts(w)) Print(t);
    return 0;
  }
  if (cmd == L"click" && argc >= 4) {
    HWND w = uidriver::WaitForWindow(Caption(argv[2]), Timeout(argc, argv, 4));
    if (!w) return 3;
    return uidriver::Click(w, _wtoi(argv[3])) ? 0 : 4;
  }
  if (cmd == L"syscommand" && argc >= 4) {
    HWND w = uidriver::WaitForWindow(Caption(argv[2]), Timeout(argc, argv, 4));
    if (!w) return 3;
    return PostMessageW(w, WM_SYSCOMMAND, static_cast<WPARAM>(_wtoi(argv[3])), 0) ? 0 : 4;
  }
  if (cmd == L"clickfront") {
    HWND w = GetForegroundWindow();
    if (!w) return 3;
    return uidriver::Click(w, _wtoi(argv[2])) ? 0 : 4;
  }
  if (cmd == L"bounds") {
    HWND w = uidriver::WaitForWindow(Caption(argv[2]), Timeout(argc, argv, 3));
    if (!w) return 3;
    Covered covered;
    GetWindowThreadProcessId(w, &covered.pid);
    EnumWindows(CoverWindow, reinterpret_cast<LPARAM>(&covered));
    const RECT& r = covered.rect;
    std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
    return 0;
  }
  if (cmd == L"run" && argc >= 4) {
    std::wstring args;
    for (int i = 4; i < argc; ++i) {
      if (!args.empty()) args += L" ";
      args += std::wstring(L"\"") + argv[i] + L"\"";
    }
    uidriver::Process p;
    if (!p.Start(argv[3], args)) return 5;
    DWORD code = 0;
    if (!p.Wait(static_cast<DWORD>(_wtoi(argv[2])), code)) {
      p.Kill();
      return 6;
    }
    std::printf("%lu\n", static_cast<unsigned long>(code));
    return static_cast<int>(code);
  }
  std::fputs("uidriver: unknown command\n", stderr);
  return 2;
}
