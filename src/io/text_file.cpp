/*
 * Input reaches the inline peek() through one buffer, which refill() loads whenever the position
 * meets the length. Once finished_ is set, by a failed open, an empty read or a character 26,
 * every later refill() returns false at once. A nonzero error_ is what separates failure from a
 * plain end of text.
 */
#include "io/text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mpsim {

std::string escaped(std::string_view text) {
  std::string out;
  // Unsigned, so that byte 233 prints as \xe9 and not as a sign-extended negative number.
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string describe(const char* program, const InputError& e) {
  return std::string(program) + ": " + describe(e);
}

std::string describe(const InputError& e) {
  std::string s = e.file + ":";
  if (e.line > 0) s += std::to_string(e.line) + ":";
  return s + " " + e.problem;
}

TextFile::TextFile(const char* path) : name_(path), owned_(true) {
  errno = 0;
  stream_ = std::fopen(path, "r");
  if (stream_ == nullptr) {
    error_ = errno != 0 ? errno : EIO;
    at_open_ = true;
    finished_ = true;
  }
}

TextFile::TextFile(std::FILE* stream, const char* name) : name_(name), stream_(stream) {}

TextFile::~TextFile() {
  if (owned_ && stream_ != nullptr) std::fclose(stream_);
}

bool TextFile::refill() {
  if (finished_) return false;
  errno = 0;
  len_ = std::fread(buf_, 1, sizeof buf_, stream_);
  pos_ = 0;
  if (len_ == 0) {
    finished_ = true;
    if (std::ferror(stream_)) error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

// Setting the length to the position sends each later peek() to refill(), which then reports the
// end. The fgetc may consume a character, but nothing reads the stream through this object
// afterwards.
void TextFile::stop_at_26() {
  const bool more = pos_ + 1 < len_ || (stream_ != nullptr && std::fgetc(stream_) != EOF);
  if (more) cut_at_line_ = line_;
  finished_ = true;
  len_ = pos_;
}

InputError TextFile::failure() const {
  std::string what = at_open_ ? "cannot open: " : "cannot read: ";
  return InputError{name_, 0, what + std::strerror(error_)};
}

}  // namespace mpsim
