// Watches this process's message boxes from a second thread: the test's own
// thread sits in the box's modal loop while the box is up, so something else
// has to read it and press its button.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MessageBoxWatch {
 public:
  // Starts watching for boxes with exactly this caption.
  explicit MessageBoxWatch(std::wstring caption);
  // Stops watching (after one last look).
  ~MessageBoxWatch();
  MessageBoxWatch(const MessageBoxWatch&) = delete;
  MessageBoxWatch& operator=(const MessageBoxWatch&) = delete;

  // The texts of the boxes seen and closed so far, in order.
  std::vector<std::wstring> Texts();
  void Stop();

 private:
  void Run();
  bool CloseOne();

  std::wstring caption_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::wstring> texts_;
  std::thread thread_;
};
