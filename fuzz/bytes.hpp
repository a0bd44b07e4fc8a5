// The fuzz input as a stream to read, shared by the targets.
#pragma once

#include <cstddef>
#include <cstdio>

// A stream over `size` bytes. fmemopen refuses an empty buffer, and an empty file is a case
// worth reading, so no bytes read as /dev/null.
inline std::FILE* open_bytes(const void* data, std::size_t size) {
  return size == 0 ? std::fopen("/dev/null", "r") : fmemopen(const_cast<void*>(data), size, "r");
}
