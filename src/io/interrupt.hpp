// Interrupts from outside (Ctrl-C, `timeout`, a closed terminal) end a run cleanly: the
// handler only records the signal, and the run loop notices it between two slices.
#pragma once

#include <csignal>

namespace mpsim {

// From now on SIGINT, SIGTERM and SIGHUP are recorded; a second one while the first is being
// handled ends the process at once.
void catch_interrupts();

extern volatile std::sig_atomic_t interrupt_arrived;

// The signal number of the interrupt that arrived, or 0. A load, cheap enough for the run loop.
inline int interrupt_signal() { return interrupt_arrived; }

// An interactive debugger takes an interrupt as the end of a command, not of the program.
inline void clear_interrupt() { interrupt_arrived = 0; }

}  // namespace mpsim
