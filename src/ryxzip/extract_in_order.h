// The entries extracted one by one on the calling thread, and the steps of
// one entry that the worker pool takes as well.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ryxzip/ryxzip.h"

namespace ryxzip {

// The path of entry `entry` in the destination, refused (with its result
// code) before anything of it is written: an unsafe name, a name in a second
// spelling, a path that does not fit (rather than cut to another name).
int BuildPath(const ZIP_FileEntry* entry, const wchar_t* destination, wchar_t* path, int* length);

// One entry on the calling thread, or by a worker with its job; rootLength
// is how much of the path is the destination's.
int ExtractOne(const ZIP_FileEntry* entry, wchar_t* path, int length, size_t rootLength,
               ZIP_WriteJob* job);

size_t RootLength(const wchar_t* destination);

// The Windows error behind a failure, taken right after it: only the codes
// a system call gives carry one (a CRC that differs or a damaged record has
// none, and the thread's last error would name something else).
DWORD SystemErrorOf(int result);

// Fills the caller's failure record, when there is one; returns the result.
int NoteFailed(ZIP_ExtractFailure* failure, uint32_t index, int result, DWORD error);

// The entries from `from` on, one by one; the callback has already heard of
// those before `announced`.
int ExtractInOrder(const ZIP_File& archive, const wchar_t* destination,
                   ZIP_ProgressCallback callback, void* userData, ZIP_ExtractFailure* failure,
                   uint32_t from = 0, uint32_t announced = 0);

}  // namespace ryxzip
