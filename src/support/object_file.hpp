// The object program file "in.obj": white-space separated words forming records, each a tag
// word followed by its decimal operands.
#pragma once

#include <optional>

#include "machine/machine.hpp"
#include "support/console.hpp"
#include "support/text_file.hpp"

namespace mpsim {

constexpr int max_tag_words = 1000;  // loading ends after this many tag words

struct LoadResult {
  std::optional<InputError> error;    // the file is bad; nothing has been printed
  std::optional<InputError> warning;  // the file ended where a tag word should come
};

// Fills memory, may set the dump request and trace, and prints the load message.
LoadResult loadprogram(Machine& m, TextFile& file, Console& out);

}  // namespace mpsim
