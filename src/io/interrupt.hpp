// Interrupts from outside (Ctrl-C, `timeout`, a closed terminal) end a run cleanly: the
// handler only records the signal, and the run loop notices it between two slices.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace mpsim {

// From now on SIGINT, SIGTERM and SIGHUP are recorded. Signals that follow within a second
// are the same request (`timeout` signals its child, then its whole group): the run still
// ends with its report. One later than that, while the report is still not written (a reader
// that has stopped reading), ends the process at once, after writing what it can of the
// console's unwritten bytes without blocking.
void catch_interrupts();

extern volatile std::sig_atomic_t interrupt_arrived;

// Nanoseconds of the monotonic clock, safe in a signal handler: for the handler's second and
// the console's wait.
std::int64_t monotonic_ns();

// The signal number of the interrupt that arrived, or 0. A load, cheap enough for the run loop.
inline int interrupt_signal() { return interrupt_arrived; }

// An interactive debugger takes an interrupt as the end of a command, not of the program.
inline void clear_interrupt() { interrupt_arrived = 0; }

// The bytes that the console is writing to `fd`: [begin, end) of `data` are not written yet.
// The console keeps it up to date while it writes; an end at once writes them first.
struct unwritten_output {
  std::atomic<int> fd{-1};
  std::atomic<const char*> data{nullptr};
  std::atomic<std::size_t> begin{0}, end{0};
};
extern unwritten_output unwritten;

}  // namespace mpsim
