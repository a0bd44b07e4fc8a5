// The Language Server Protocol's framing: each message a header ("Content-Length: N", CR LF,
// then an empty line) and N bytes of JSON.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mpsim {

// A message too large for a microcode editor's traffic: its body is skipped, not kept.
constexpr std::size_t max_message_bytes = 16 << 20;

enum class frame { message, too_large, bad_header, end };

// Reads the next message's body into `body`. A message too large is read past, and `body`
// then holds its outline: its id, method and document, its long strings and arrays left out,
// so that it can still be answered. After bad_header the stream cannot be followed further:
// there is no length to skip by.
frame read_message(std::FILE* in, std::string& body);

void write_message(std::FILE* out, const nlohmann::json& message);

// The body with each lone surrogate escape (a "\ud83d" without its pair, as editors write half
// a character) written "\ufffd", which a JSON parser takes; everything else as it was.
std::string without_lone_surrogates(const std::string& body);

}  // namespace mpsim
