// Submissions that are one another's: the same rows in the same places, or the same rows placed
// elsewhere (each instruction's rows in another free part of the control store).
#pragma once

#include <string>

#include "testing/reports.hpp"

namespace mpsim {

// "similar submissions:" and a line per group of two or more, or nothing when none are.
std::string similar_report(const test_grid& grid);

}  // namespace mpsim
