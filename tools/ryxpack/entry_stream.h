// One entry's data into the sink: read from memory or streamed from its
// source file, CRC-32 over the content, stored or raw-deflated.
#pragma once

#include <cstdint>
#include <string>

#include "ryxpack/byte_sink.h"
#include "ryxpack/ryxpack.h"

namespace ryxpack {

struct EntryStreamResult {
  uint32_t crc = 0;
  uint64_t uncompressed = 0;
  uint64_t compressed = 0;
};

bool StreamEntryData(ByteSink& sink, const PackEntry& entry, int level, EntryStreamResult* result,
                     std::string* error);

}  // namespace ryxpack
