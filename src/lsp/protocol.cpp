#include "lsp/protocol.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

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

// The bytes of a body read one at a time from the stream, for a parser that keeps none of them.
class body_bytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  body_bytes() = default;  // the end
  body_bytes(std::FILE* in, std::size_t& left) : in_(in), left_(&left) { next(); }
  const char& operator*() const { return c_; }
  body_bytes& operator++() {
    next();
    return *this;
  }
  bool operator==(const body_bytes& o) const { return done() == o.done(); }
  bool operator!=(const body_bytes& o) const { return !(*this == o); }

 private:
  void next() {
    const int c = *left_ > 0 ? std::fgetc(in_) : EOF;
    if (c == EOF) {
      left_ = nullptr;
      return;
    }
    --*left_;
    c_ = static_cast<char>(c);
  }
  bool done() const { return left_ == nullptr; }

  std::FILE* in_ = nullptr;
  std::size_t* left_ = nullptr;
  char c_ = 0;
};

// Keeps of a message the scalars of its first levels but long strings and arrays: its id, its
// method and the document it is about, in as little memory as a small message takes.
class outline_reader {
 public:
  using json = nlohmann::json;
  json outline;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return v.size() > longest ? put_nothing() : put(v); }
  bool binary(json::binary_t&) { return put_nothing(); }
  bool start_object(std::size_t) {
    json* o = nullptr;
    if (open_.empty() && below_ == 0) {
      outline = json::object();
      o = &outline;
    } else if (below_ == 0 && open_.back() && open_.size() < deepest && room()) {
      o = &((*open_.back())[key_] = json::object());
    }
    return open(o);
  }
  bool key(std::string& k) {
    key_ = k.size() > longest ? std::string() : k;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(nullptr); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;  // what was read so far is the outline
  }

 private:
  static constexpr std::size_t longest = 4096, deepest = 4, widest = 16;

  bool room() const { return open_.back()->size() < widest && !key_.empty(); }
  bool put(json v) {
    if (below_ == 0 && !open_.empty() && open_.back() && room())
      (*open_.back())[key_] = std::move(v);
    return true;
  }
  bool put_nothing() { return true; }
  // Levels under one not kept are only counted, however deep they go.
  bool open(json* o) {
    if (below_ > 0 || (!open_.empty() && !o)) {
      ++below_;
    } else {
      open_.push_back(o);
    }
    return true;
  }
  bool close() {
    if (below_ > 0) {
      --below_;
    } else if (!open_.empty()) {
      open_.pop_back();
    }
    return true;
  }

  std::vector<json*> open_;  // the objects being kept, outermost first
  std::size_t below_ = 0;    // levels open below the last kept one
  std::string key_;
};

// Reads `length` bytes of body, keeping only its outline.
nlohmann::json outline_of(std::FILE* in, std::size_t length) {
  std::size_t left = length;
  outline_reader reader;
  nlohmann::json::sax_parse(body_bytes(in, left), body_bytes(), &reader);
  for (; left > 0 && std::fgetc(in) != EOF; --left) {
  }
  return reader.outline;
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
    body = outline_of(in, *length).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
