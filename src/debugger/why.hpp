// Where a value came from, walked back through the session's history: the microstep that set
// it, its row and clock and what it was set from, then where that came from, a few steps deep.
#pragma once

#include <string>

#include "debugger/session.hpp"
#include "machine/state_names.hpp"

namespace mpsim {

// "R0 = 14: written at clock 149 by row 23 (R[rx] <- bus, rx = 0 from r1); the bus carried T
// (14); T = 14: set at clock 148 by row 22 as p1 + p2 = 9 + 5; ...", `steps` steps at most.
std::string why(const Session& s, const state_name& name, int steps);

}  // namespace mpsim
