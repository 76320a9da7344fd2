// The worker pool of ExtractAll (ryxzip.h): how many threads it writes with.
#pragma once

#include <cstdint>

namespace ryxzip {

// Threads ExtractAll writes with: 0 (the default) picks them from the
// processor count, at most 7; 1 extracts on the calling thread alone.
void SetExtractionWorkers(uint32_t count);
uint32_t ExtractionWorkers();

}  // namespace ryxzip
