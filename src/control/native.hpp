// Native code for the microcode loops that a run spends its time in: when the microstep loop
// finds an instruction word jumping again and again within its microcode, the word's own code
// (control/translation.hpp) is compiled to x86-64 machine code, with the machine's registers in
// the processor's, and run until the word leaves it. Elsewhere (another processor, a build
// without xbyak, MPSIM_ENGINE=interpreter) there is none and the microstep loop runs it all.
#pragma once

#include <cstdint>

#include "control/decode.hpp"
#include "io/console.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// Runs microsteps of `m` from the row it was made for, `left` of them at most, and counts them
// off `left`. Returns the microaddress where the run goes on, before its microstep (1..35), 0
// when the instruction has ended there (its last row has jumped to row 0), or run_has_ended
// when a print trap could not write its line: the run ends there, after the trap's microstep,
// as it does in the microstep loop. The machine record is up to date, but for mpc, the clock
// and muxi2, which the microstep loop keeps.
using native_loop = int (*)(Machine* m, std::uint64_t* left);
constexpr int run_has_ended = -1;

// False when MPSIM_ENGINE=interpreter was set as the process started, or where there is no
// native code.
bool compiling_loops();

// Whether native code can go on through print traps (and so through the fetch) here: on
// x86-64, not in WebAssembly.
bool loops_print();

// The native code of `ir` from `row` on for this thread, made once the word has been found
// there often enough and if its code loops; nullptr until then or if it never will. Where
// `stop_rows` are given, the code leaves before each of them. Given `prints_to` (where
// loops_print), it goes through print traps, whose lines go there when it is next called.
native_loop loop_code(const decoded_store& store, word ir, int row, const bool* stop_rows = nullptr,
                      Console* prints_to = nullptr);

// How many words this thread holds native code of: never more than a fixed cap, since a
// program can make new instruction words without end.
int compiled_loops();
constexpr int most_compiled_loops = 64;

}  // namespace mpsim
