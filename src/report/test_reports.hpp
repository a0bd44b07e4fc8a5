// The reports of a test run that scripts and CI read: JSON lines and GitHub annotations.
#pragma once

#include <string>

#include "testing/reports.hpp"

namespace mpsim {

// One JSON object a line, a case on a microprogram each: version, file, line, name,
// microprogram, status (passed, failed, error, skipped, todo), expected and actual (by what
// they are about), clocks, ending and messages.
std::string json_report(const test_grid& grid);

// An "::error" workflow command at each failed case's line, with its mismatches.
std::string github_report(const test_grid& grid);

}  // namespace mpsim
