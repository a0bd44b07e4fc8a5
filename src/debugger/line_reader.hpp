// Command lines for the debugger: with line editing and history on a terminal (through the
// system's libedit, where the build found it), plain lines otherwise, so that a session can
// be scripted on standard input.
#pragma once

#include <optional>
#include <string>

namespace mpsim {

class LineReader {
 public:
  explicit LineReader(bool terminal) : terminal_(terminal) {}
  // The next line, without its line end; nothing at the end of the input.
  std::optional<std::string> read(const char* prompt);

 private:
  bool terminal_;
};

}  // namespace mpsim
