// Texts the run composes for its messages and its trace.
#pragma once

#include <cstddef>
#include <cstdint>

// Message 1003 with the required size, the free space and their difference
// written in full 64-bit decimal numbers.
void FormatDiskSpaceMessage(uint64_t required, uint64_t available, wchar_t* text, size_t capacity);

// What an archive result code means, for the trace.
const wchar_t* ArchiveResultText(int result);
