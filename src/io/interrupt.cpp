#include "io/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace mpsim {

volatile std::sig_atomic_t interrupt_arrived = 0;

namespace {

// Only async-signal-safe work here: record the first signal; end at once on a second.
void record(int signal) {
  if (interrupt_arrived != 0) _exit(128 + signal);
  interrupt_arrived = signal;
}

}  // namespace

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace mpsim
