#include "lsp/protocol.hpp"

#include <algorithm>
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

namespace {

// The UTF-16 unit of the escape "\uXXXX" at body[at] (at the backslash), or -1.
long unit_at(const std::string& body, std::size_t at) {
  if (at + 6 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char c = body[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string without_lone_surrogates(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  bool in_string = false;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      ++i;
      continue;
    }
    const long unit = unit_at(body, i);
    if (high(unit) && low(unit_at(body, i + 6))) {  // a pair: kept whole
      out.append(body, i, 12);
      i += 12;
    } else if (high(unit) || low(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {  // any other escape, its two characters as they are
      out.append(body, i, std::min<std::size_t>(2, body.size() - i));
      i += 2;
    }
  }
  return out;
}

}  // namespace mpsim
