// What the program entry does before the run and after it, shared by mpsim and mpsim-debug.
#pragma once

#include <string>

#include "machine/machine.hpp"
#include "support/console.hpp"
#include "support/object_file.hpp"

namespace mpsim {

// Loads "mpgm.txt" and then "in.obj" from `dir` ("" for the current directory) and resets
// the machine for the run. An error means nothing has been printed on standard output.
LoadResult boot(Machine& m, Console& out, const std::string& dir);

// Writes out the console and gives the exit status: 0, or 1 when standard output failed
// (reported on stderr, except for a reader that has gone away).
int finish(Console& out, const char* program);

}  // namespace mpsim
