// Where a failing case's run first departs from a reference microprogram's run of the same
// case: the two go in step, an instruction at a time, and the first instruction after which
// what a program sees (the registers, Pc, the flags, memory, the run's end) differs is the
// departure; within it, the row and clock where the case's own run set what differs.
#pragma once

#include <optional>

#include "program/instruction_set.hpp"
#include "testing/runner.hpp"

namespace mpsim {

// The first departure of case `c` on `micro` from its run on `reference`, whose instructions
// `isa` names; none where the two runs agree at every instruction's end.
std::optional<departure> first_departure(const microprogram_under_test& micro,
                                         const microprogram_under_test& reference,
                                         const test_case& c, const instruction_set& isa);

}  // namespace mpsim
