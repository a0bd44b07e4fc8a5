// Writing an output file. Where the path names a regular file, or nothing yet, the text goes
// to a temporary file beside it, which then takes the path's name, keeping the old file's mode:
// a failure never leaves a partial file. A symbolic link to a regular file has its target
// replaced so, and stays a link. Anything else that stands at the path — a device such as
// /dev/null, a FIFO, a link to one — is opened and written in place, never replaced by a file.
#pragma once

#include <string>
#include <vector>

namespace mpsim {

// Writes `text` to `path`, or to standard output when `path` is empty or "-". False, with
// `error` saying why, when that fails; standard output whose reader has gone away is no
// failure (there is nobody left to tell).
bool write_output(const std::string& path, const std::string& text, std::string& error);

// The input among `inputs` that `output` would write over (the same file, by device and
// inode, whatever the names), or nullptr. An output that does not exist yet is none of them.
const std::string* written_over(const std::string& output, const std::vector<std::string>& inputs);

// Removes the regular file at `path`, if one is there: a report that a run could not make is
// not left behind from an earlier run. Anything else at the path is left alone.
void remove_output(const std::string& path);

}  // namespace mpsim
