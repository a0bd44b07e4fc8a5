// An input text file read character by character through a small fixed buffer. Carriage
// returns are dropped, so CR LF reads like LF, and a character 26 ends the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace mpsim {

// What went wrong with an input file: the file, the line where it applies (0: none), the problem.
struct InputError {
  std::string file;
  std::int64_t line;
  std::string problem;
};

// Text from a file for a message: bytes that a terminal would act on (and bytes above 126)
// as \xNN.
std::string escaped(std::string_view text);

// "prog: file:line: problem", the one line that reports a bad input file; without a program
// where the reader knows which program speaks.
std::string describe(const char* program, const InputError& e);
std::string describe(const InputError& e);

class TextFile {
 public:
  static constexpr int end = -1;

  // Opens `path` for reading; if that fails, failed() is true and failure() says why.
  explicit TextFile(const char* path);
  // Reads an already open stream, e.g. one over memory; `name` appears in errors.
  TextFile(std::FILE* stream, const char* name);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  const std::string& name() const { return name_; }

  // The next character, or `end` at the end of the text or after a read error.
  int get() {
    int c = peek();
    if (c != end) {
      ++pos_;
      column_ = c == '\n' ? 1 : column_ + 1;
      if (c == '\n') ++line_;
    }
    return c;
  }
  int peek() {
    while (true) {
      if (pos_ == len_ && !refill()) return end;
      unsigned char c = static_cast<unsigned char>(buf_[pos_]);
      if (c == '\r') {
        ++pos_;
        ++carriage_returns_;
        continue;
      }
      if (c == 26) {
        stop_at_26();
        return end;
      }
      return c;
    }
  }

  // The line of the next character, and its column (a character a column), counting from 1.
  std::int64_t line() const { return line_; }
  int column() const { return column_; }

  // For the checker: the carriage returns dropped so far; the line of a character 26 that
  // ended the text before the file's end (0: none).
  std::int64_t carriage_returns() const { return carriage_returns_; }
  std::int64_t text_cut_at_line() const { return cut_at_line_; }

  // The error for a file that could not be opened or read, if that happened.
  bool failed() const { return error_ != 0; }
  InputError failure() const;

 private:
  bool refill();
  void stop_at_26();

  std::string name_;
  std::FILE* stream_ = nullptr;
  bool owned_ = false;
  bool finished_ = false;
  int error_ = 0;
  bool at_open_ = false;
  std::int64_t line_ = 1;
  int column_ = 1;
  std::int64_t carriage_returns_ = 0, cut_at_line_ = 0;
  std::size_t pos_ = 0, len_ = 0;
  char buf_[4096];
};

// Bytes already read (a file is read once: a FIFO has no second reading), read again as the
// machine's readers read a file.
class TextInMemory {
 public:
  TextInMemory(std::string_view bytes, const std::string& name)
      : stream_(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r")),
        file_(stream_, name.c_str()) {}
  ~TextInMemory() { std::fclose(stream_); }
  TextInMemory(const TextInMemory&) = delete;
  TextInMemory& operator=(const TextInMemory&) = delete;

  TextFile& file() { return file_; }

 private:
  std::FILE* stream_;
  TextFile file_;
};

}  // namespace mpsim
