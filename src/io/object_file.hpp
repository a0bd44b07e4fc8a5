// The object program file "in.obj": white-space separated words forming records, each a tag
// word followed by its decimal operands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/text_file.hpp"
#include "machine/instruction_word.hpp"
#include "machine/machine.hpp"

namespace mpsim {

class Console;

constexpr int max_tag_words = 1000;  // loading ends after this many tag words

struct LoadResult {
  std::optional<InputError> error;    // the file is bad; nothing has been printed
  std::optional<InputError> warning;  // the file ended where a tag word should come
  word ip = 0;                        // the address after the last word stored
};

// A tag word as the loader took it, for the checker.
struct tag_word_read {
  std::int64_t line;
  int column;
  int tag;                          // its first character, as the loader compares it
  std::string quoted;               // the word, as far as a message shows it
  bool long_word;                   // more than one character
  word address;                     // where the record's word would go
  std::optional<word> instruction;  // what an instruction record stored
};
struct object_program_trace {
  std::vector<tag_word_read> words;
  bool end_record = false;
};

// Fills memory from the file and may set the dump request and trace; prints nothing. With a
// trace, records every tag word.
LoadResult fill_memory(Machine& m, TextFile& file, object_program_trace* trace);

// The same, then the load message.
LoadResult loadprogram(Machine& m, TextFile& file, Console& out);

}  // namespace mpsim
