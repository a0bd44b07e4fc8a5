// Helpers shared by the unit tests: input files made from strings, console output captured
// into a string, and control store rows written by their asserted positions.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>

#include "io/console.hpp"
#include "io/text_file.hpp"
#include "machine/machine.hpp"

namespace mpsim::testing {

// The bytes of a file.
inline std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string s;
  if (f == nullptr) return s;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// A TextFile over the given bytes, through a temporary file.
class TextOf {
 public:
  explicit TextOf(const std::string& bytes, const char* name = "in.obj") {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    stream_.reset(f);
    file_ = std::make_unique<TextFile>(f, name);
  }
  TextFile& file() { return *file_; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> stream_;
  std::unique_ptr<TextFile> file_;
};

// A Console whose output can be read back.
class Captured {
 public:
  Captured() : stream_(std::tmpfile()), console_(std::make_unique<Console>(stream_)) {}
  ~Captured() { std::fclose(stream_); }
  Console& out() { return *console_; }
  std::string text() {
    console_->flush();
    std::string s;
    std::rewind(stream_);
    for (int c; (c = std::fgetc(stream_)) != EOF;) s += static_cast<char>(c);
    std::fseek(stream_, 0, SEEK_END);
    return s;
  }

 private:
  std::FILE* stream_;
  std::unique_ptr<Console> console_;
};

// Whether two machines agree in every register, latch, flag, memory word and counter of a run.
inline bool same_machine(const Machine& a, const Machine& b) {
  return std::memcmp(a.R, b.R, sizeof a.R) == 0 && std::memcmp(a.M, b.M, sizeof a.M) == 0 &&
         a.Pc == b.Pc && a.Ir == b.Ir && a.Mar == b.Mar && a.Mdr == b.Mdr && a.bus == b.bus &&
         a.muxi1 == b.muxi1 && a.muxi2 == b.muxi2 && a.p1 == b.p1 && a.p2 == b.p2 && a.T == b.T &&
         a.Z == b.Z && a.S == b.S && a.mpc == b.mpc && a.rx == b.rx && a.clock == b.clock &&
         a.ninst == b.ninst;
}

// Writes row `n` of the control store: "1" at the given positions, "0" elsewhere.
inline void put_row(Machine& m, int n, std::initializer_list<int> asserted) {
  for (int j = 0; j < row_positions; ++j) m.ms[n][j] = '0';
  for (int j : asserted) m.ms[n][j] = '1';
}

// A row line of "mpgm.txt": four skipped characters, then the 36 positions.
inline std::string row_line(std::initializer_list<int> asserted) {
  std::string s = "    " + std::string(row_positions, '0');
  for (int j : asserted) s[4 + j] = '1';
  return s + "\n";
}

// Random machine words, rows and control store files, from a seed so that a failure repeats.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<unsigned>(n)); }
  word any_word() {
    switch (below(4)) {
      case 0: return below(16);
      case 1: return -below(16);
      case 2: return static_cast<word>(engine_());
      default: return below(1024);
    }
  }
  // A row: positions asserted with a density of its own; now and then other characters.
  void row(char (&r)[row_positions]) {
    int density = 1 + below(6);
    for (char& c : r) {
      c = below(12) < density ? '1' : "0000 x\n\0"[below(8)];
    }
  }
  // Text of a control store file with the quirks of the line reader: short, long, blank and
  // CR LF lines, a character 26.
  std::string control_store_file() {
    std::string text = std::to_string(below(36)) + (below(2) ? "\n" : " rows\r\n");
    for (int i = 0, n = below(40); i < n; ++i) {
      char r[row_positions];
      row(r);
      std::string line = std::string(4, ' ') + std::string(r, below(3) ? row_positions : below(37));
      if (below(8) == 0) line += std::string(below(60), '1');
      if (below(10) == 0) line.clear();
      text += line + (below(4) ? "\n" : "\r\n");
    }
    if (below(10) == 0) text += "\x1a";
    return text;
  }
  std::uint32_t raw() { return engine_(); }

 private:
  std::mt19937 engine_;
};

}  // namespace mpsim::testing
