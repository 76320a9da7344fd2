// Entry names as paths: conversion to wide characters and the check that a
// name stays inside the folder it is extracted to.
#pragma once

#include <cstddef>

namespace ryxzip {

// Paths built from entry names hold at most this many characters with the NUL.
constexpr size_t kPathCapacity = 260;

// The 8-bit name in the given code page as a wide string in out; false when
// it cannot be converted or does not fit.
bool EntryNameToWide(const char* name, unsigned codePage, wchar_t* out, size_t capacity);

}  // namespace ryxzip
