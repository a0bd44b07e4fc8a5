#include "lsp/protocol.hpp"

#include <charconv>

#include "program/instruction_set.hpp"  // same_letters

namespace mpsim {

namespace {

// One header line without its CR LF; false at the end of input or past a sane length.
bool read_header_line(std::FILE* in, std::string& line, bool& at_end) {
  line.clear();
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (line.size() >= 1024) return false;
    line += static_cast<char>(c);
  }
  at_end = line.empty();
  return false;
}

}  // namespace

frame read_message(std::FILE* in, std::string& body) {
  std::optional<std::size_t> length;
  std::string line;
  bool at_end = false;
  for (bool first = true;; first = false) {
    if (!read_header_line(in, line, at_end))
      return first && at_end ? frame::end : frame::bad_header;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return frame::bad_header;
    if (!same_letters(std::string_view(line).substr(0, colon), "Content-Length")) continue;
    std::size_t value = 0;
    const char* begin = line.data() + colon + 1;
    const char* end = line.data() + line.size();
    while (begin < end && *begin == ' ') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{} || stop != end || begin == end) return frame::bad_header;
    length = value;
  }
  if (!length) return frame::bad_header;
  if (*length > max_message_bytes) {
    for (std::size_t k = 0; k < *length && std::fgetc(in) != EOF; ++k) {
    }
    return frame::too_large;
  }
  body.resize(*length);
  if (std::fread(body.data(), 1, *length, in) != *length) return frame::end;
  return frame::message;
}

void write_message(std::FILE* out, const nlohmann::json& message) {
  // Invalid UTF-8 from a file is replaced, never a reason to fail the reply.
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(out, "Content-Length: %zu\r\n\r\n", body.size());
  std::fwrite(body.data(), 1, body.size(), out);
  std::fflush(out);
}

}  // namespace mpsim
