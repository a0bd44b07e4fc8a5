/*
 * Reads one line, through libedit with history on a terminal where it was built in, otherwise with
 * getline.
 */
#include "debugger/line_reader.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef MPSIM_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace mpsim {

std::optional<std::string> LineReader::read(const char* prompt) {
#ifdef MPSIM_HAVE_LIBEDIT
  if (terminal_) {
    char* line = readline(prompt);
    if (line == nullptr) return std::nullopt;
    // readline allocates the line and leaves it to the caller, so it is copied before it is freed.
    std::string text = line;
    std::free(line);
    if (!text.empty()) add_history(text.c_str());
    return text;
  }
#endif
  if (terminal_) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
  }
  std::string text;
  if (!std::getline(std::cin, text)) return std::nullopt;
  return text;
}

}  // namespace mpsim
