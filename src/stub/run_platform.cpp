// The machine answers of an install run, as the program's main chose them.
#include "stub/run.h"

#include <new>

#include "stub/reboot.h"
#include "stub/stubapp.h"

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

RunPlatform& Chosen() {
  // Built on first use, so the real functions apply even if SetRunPlatform was never called.
  static RunPlatform platform = RealRunPlatform();
  return platform;
}

}  // namespace

RunPlatform RealRunPlatform() {
  RunPlatform platform;
  platform.makeProbes = MakeWmiProbes;
  platform.freeBytes = QueryFreeBytes;
  platform.reboot = RebootSystem;
  return platform;
}

void SetRunPlatform(const RunPlatform& platform) {
  RunPlatform real = RealRunPlatform();
  // A member left null falls back to the real function, so a caller can replace just one.
  Chosen().makeProbes = platform.makeProbes ? platform.makeProbes : real.makeProbes;
  Chosen().freeBytes = platform.freeBytes ? platform.freeBytes : real.freeBytes;
  Chosen().reboot = platform.reboot ? platform.reboot : real.reboot;
  // Has no fallback: the real platform leaves it null too.
  Chosen().extracted = platform.extracted;
}

const RunPlatform& CurrentRunPlatform() { return Chosen(); }

void RebootWhenAsked(int32_t result) {
  if (result == 2 && theApp.options.rebootAllowed && Chosen().reboot) Chosen().reboot();
}
