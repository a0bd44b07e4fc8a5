// The one writer of standard output, and every console line of a run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "io/format.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// Lines are formatted straight into a large buffer that is written out when full, at the end
// of the run, or after every line when someone watches (a terminal). A file or pipe also gets
// what has waited longer than `max_wait_ns`, so that a reader follows a long run. The buffer
// goes to the stream's file descriptor, past any buffer of the stream itself.
class Console {
 public:
  static constexpr std::size_t max_line = 256;
  static constexpr std::int64_t max_wait_ns = 50'000'000;

  explicit Console(std::FILE* out, bool line_by_line = false)
      : out_(out), line_by_line_(line_by_line) {}
  // Into a string, for a run in memory (a test case).
  explicit Console(std::string* sink) : sink_(sink) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Room for one line of at most max_line characters; end_line takes the position after it.
  char* line() {
    if (sizeof buf_ - used_ < max_line) flush();
    return buf_ + used_;
  }
  void end_line(char* end) {
    used_ = static_cast<std::size_t>(end - buf_);
    if (line_by_line_) flush();
  }

  // Any text, in pieces of at most a line's room: for what a debugger says between the lines
  // of the run.
  void text(std::string_view s) {
    while (!s.empty()) {
      const std::size_t n = std::min(s.size(), max_line);
      char* p = line();
      std::memcpy(p, s.data(), n);
      end_line(p + n);
      s.remove_prefix(n);
    }
  }

  // Writes out what is buffered. False, with error() telling why, once any write has failed;
  // after that nothing more is written.
  bool flush();
  // Writes out what is buffered when the last write is longer ago than max_wait_ns. Called
  // between slices of a run, never per line: it reads the clock.
  void flush_if_waiting();
  bool ok() const { return error_ == 0; }
  // True once a write has failed, or once an interrupt has arrived by the end of a write: a
  // run waits for its reader here, and a slow reader must not hold up an interrupt. The run
  // loop then returns at the end of the instruction.
  bool held() const { return held_; }
  int error() const { return error_; }

  // The start of a trace line, "PC .. IR .. op .. xop .. R0 ", kept for a few (Pc, Ir): a
  // program's loop prints the same few again and again.
  struct trace_prefix {
    static constexpr std::size_t longest =
        std::string_view("PC -2147483648 IR ffffffff op 7 xop 15 R0 ").size();
    word pc = 0, ir = 0;
    std::uint8_t length = 0;  // 0: none kept yet
    char text[longest] = {};
  };
  trace_prefix& prefix_for(word pc) { return prefixes_[static_cast<std::uint32_t>(pc) % 8]; }
  // The value of each register that the line shows (R0, R1, R2, R7) in decimal with the name
  // of the next field ("-249999 R2 "), kept from the last line: an instruction changes one
  // register at most, so the others are copied, not formatted again.
  struct register_text {
    word value = 0;
    std::uint8_t length = 0;  // 0: none kept yet
    char text[16] = {};       // "-2147483648 R1 " at the longest
  };
  register_text& shown_register(int k) { return registers_[k]; }

 private:
  trace_prefix prefixes_[8];
  register_text registers_[4];
  std::FILE* out_ = nullptr;
  std::string* sink_ = nullptr;
  bool line_by_line_ = false;
  int error_ = 0;
  bool held_ = false;
  std::size_t used_ = 0;
  std::int64_t last_flush_ns_ = 0;
  char buf_[1 << 16];
};

void load_message(Console& out, word ip);
void show(Console& out, const Machine& m);  // the trace line
// Inline: a loop of print traps runs on it.
inline void print_trap_line(Console& out, word value) {
  char* p = put_dec(out.line(), value);
  *p++ = '\n';
  out.end_line(p);
}
void undef_opcode_line(Console& out);
void dump_line(Console& out, word address, word value);
// "N instructions C clocks CPI = X", after an optional prefix; nothing when N is not above 0.
void statistics_line(Console& out, const char* prefix, std::int64_t ninst, std::int64_t clock);

}  // namespace mpsim
