#include "stub/run_platform.h"

#include <windows.h>

#include <new>

#include "stub/reboot.h"

namespace {

std::unique_ptr<probes::SystemProbes> MakeWmiProbes() {
  // Without memory this returns null, which PassSystemChecks takes as a stop.
  return std::unique_ptr<probes::SystemProbes>(new (std::nothrow) probes::WmiSystemProbes());
}

bool QueryFreeBytes(uint64_t* bytes) {
  // The null path selects the current folder's volume, and the first count respects this user's
  // disk quota.
  ULARGE_INTEGER available = {};
  if (!bytes || !GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

}  // namespace

RunPlatform RealRunPlatform() {
  RunPlatform platform;
  platform.makeProbes = MakeWmiProbes;
  platform.freeBytes = QueryFreeBytes;
  platform.reboot = RebootSystem;
  return platform;
}

RunPlatform CompletedRunPlatform(const RunPlatform& platform) {
  const RunPlatform real = RealRunPlatform();
  RunPlatform completed = platform;
  if (!completed.makeProbes) completed.makeProbes = real.makeProbes;
  if (!completed.freeBytes) completed.freeBytes = real.freeBytes;
  if (!completed.reboot) completed.reboot = real.reboot;
  return completed;
}
