// Writing an output file. Where the path names a regular file, or nothing yet, the text goes
// to a temporary file beside it, which then takes the path's name, keeping the old file's mode:
// a failure never leaves a partial file. Anything else that stands at the path — a device
// such as /dev/null, a FIFO, a symbolic link — is opened and written in place (a link
// through to its target), never replaced by a file.
#pragma once

#include <string>

namespace mpsim {

// Writes `text` to `path`, or to standard output when `path` is empty or "-". False, with
// `error` saying why, when that fails.
bool write_output(const std::string& path, const std::string& text, std::string& error);

}  // namespace mpsim
