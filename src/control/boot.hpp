// What the program entry does before the run and after it, shared by mpsim and mpsim-debug.
#pragma once

#include <optional>
#include <string>

#include "io/console.hpp"
#include "io/object_file.hpp"
#include "io/text_file.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// Fills the control store from "mpgm.txt" in `dir` ("" for the current directory).
std::optional<InputError> read_control_store(Machine& m, const std::string& dir);

// Loads the object program as the program entry does, `trace` set and `core` clear before it,
// and resets the machine for the run.
LoadResult load_and_reset(Machine& m, Console& out, TextFile& obj);

// Reads "mpgm.txt", closes it, then loads "in.obj" from `dir` and resets the machine. An
// error means nothing has been printed on standard output.
LoadResult boot(Machine& m, Console& out, const std::string& dir);

// Puts the error or warning of a load on stderr; true when the run can go on.
bool tell_load_problems(const LoadResult& loaded, const char* program);

// Writes out the console and gives the exit status: 0, or 1 when standard output failed
// (reported on stderr, except for a reader that has gone away).
int finish(Console& out, const char* program);

// After a run that an interrupt stopped: "PROGRAM: interrupted after N microsteps (microaddress
// M, PC P)" on stderr, and the conventional exit status, 128 + the signal number.
int tell_interrupt(const Machine& m, const char* program, int signal);

}  // namespace mpsim
