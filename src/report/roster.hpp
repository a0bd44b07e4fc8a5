// The gradebook back into the learning platform: the platform's own export (CSV as Canvas or
// Moodle write it) with each student's points put into one column, every other cell and row
// written back as it was read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mpsim {

struct filled_roster {
  std::string text;                        // the roster with the points in
  std::vector<std::string> without_work;   // roster keys that no submission has
  std::vector<std::string> not_on_roster;  // students that no roster row has
  std::optional<std::string> error;        // the roster cannot be read as asked
};

// Puts points[k] into the `score_column` (added at the end where the roster has none) of the
// row whose `key_column` is students[k], letters in any case. A row whose key is empty, and
// Canvas's "Points Possible" row, are no students and stay as they are.
filled_roster fill_roster(const std::string& roster, const std::string& key_column,
                          const std::string& score_column, const std::vector<std::string>& students,
                          const std::vector<int>& points);

}  // namespace mpsim
