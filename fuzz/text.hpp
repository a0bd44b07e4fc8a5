// The fuzz input as the text of a source file, shared by the targets of the languages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string text_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}
