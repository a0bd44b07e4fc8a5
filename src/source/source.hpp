// A source file that people write by hand (microcode, programs, tests), held whole with the
// start of every line, so that a message can show the line it is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/text_file.hpp"  // escaped, for messages about a source

namespace mpsim {

class Source {
 public:
  Source(std::string name, std::string text);

  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }
  int line_count() const { return static_cast<int>(starts_.size()); }
  // Line n, counting from 1, without its line end (LF or CR LF).
  std::string_view line(int n) const;

 private:
  std::string name_, text_;
  std::vector<std::size_t> starts_;
};

// Reads a whole file of at most 64 MiB, standard input for "-" (named "<stdin>" in messages);
// on failure `error` says why ("cannot open: No such file or directory").
std::optional<Source> read_source(const std::string& path, std::string& error);

}  // namespace mpsim
