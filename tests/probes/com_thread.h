// Test helpers: run a body on a fresh thread and look at its COM state.
#pragma once

#include <objbase.h>

#include <functional>
#include <thread>

namespace probes_test {

// Whether the calling thread has COM initialised in the given mode: a
// further initialisation then answers S_FALSE. The probe is balanced.
inline bool ThreadHasCom(DWORD mode = COINIT_MULTITHREADED) {
  HRESULT hr = CoInitializeEx(nullptr, mode);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr == S_FALSE;
}

// A fresh thread starts without COM, whatever an earlier test left behind.
inline void OnFreshThread(const std::function<void()>& body) {
  std::thread thread(body);
  thread.join();
}

}  // namespace probes_test
