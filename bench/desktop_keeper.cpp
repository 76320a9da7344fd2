// Keeps Wine's desktop up while the benchmark runs, as a Windows machine's
// desktop always is: a windows program joins the desktop and waits until it
// is stopped. Without it every windows program timed would also pay for
// starting the desktop process, which Wine ends a second after the last
// program on it. Usage: desktop_keeper.exe (stopped by the benchmark)
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  GetDesktopWindow();
  Sleep(INFINITE);
  return 0;
}
