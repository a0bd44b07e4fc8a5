// Writing a whole output file or none of it: the text goes to a temporary file beside the
// target, which then takes the target's name, so that a failure never leaves a partial file.
#pragma once

#include <string>

namespace mpsim {

// Writes `text` to `path`, or to standard output when `path` is empty or "-". False, with
// `error` saying why, when that fails.
bool write_output(const std::string& path, const std::string& text, std::string& error);

}  // namespace mpsim
