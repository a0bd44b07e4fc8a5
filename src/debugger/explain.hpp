// A row in words, as the debugger's explain says it: each action with the value its source
// holds now, and where the row goes, decided as the clock would decide it now.
#pragma once

#include <string>

#include "debugger/session.hpp"

namespace mpsim {

// Row `row` (or a trap state) as if it ran from the session's machine as it is now.
std::string explain(const Session& s, word row);

}  // namespace mpsim
