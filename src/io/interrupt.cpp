/*
 * One handler serves three signals and tells them apart by elapsed monotonic time. The first
 * leaves its number for the run loop, a repeat within a second is dropped, and a later one flushes
 * the pending console bytes and exits. Clearing the number makes the next signal a first one
 * again.
 */
#include "io/interrupt.hpp"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace mpsim {

volatile std::sig_atomic_t interrupt_arrived = 0;
unwritten_output unwritten;

namespace {

static_assert(std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "the signal handler reads these");
std::atomic<std::int64_t> first_arrived_ns{0};
constexpr std::int64_t same_request_ns = 1'000'000'000;

// Writes what it can of the console's unwritten bytes, never waiting: a pipe is written only
// while poll says a write of PIPE_BUF bytes cannot block.
void write_unwritten() {
  const int fd = unwritten.fd;
  const char* data = unwritten.data;
  std::size_t at = unwritten.begin;
  const std::size_t end = unwritten.end;
  while (fd >= 0 && data != nullptr && at < end) {
    pollfd writable{fd, POLLOUT, 0};
    if (poll(&writable, 1, 0) != 1 || (writable.revents & POLLOUT) == 0) return;
    const ssize_t n = write(fd, data + at, std::min<std::size_t>(end - at, PIPE_BUF));
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe work here.
void record(int signal) {
  const std::int64_t now = monotonic_ns();
  if (interrupt_arrived == 0) {
    // The time goes in before the number. The signal mask is empty, so another signal can
    // interrupt here; if it saw the number set but the time still 0, it would take the full second
    // as passed and exit.
    first_arrived_ns = now;
    interrupt_arrived = signal;
    return;
  }
  if (now - first_arrived_ns < same_request_ns) return;
  write_unwritten();
  // SIGINT, number 2, gives status 130. _exit skips exit handlers and stdio flushing, which are
  // not async-signal-safe.
  _exit(128 + signal);
}

}  // namespace

std::int64_t monotonic_ns() {  // clock_gettime is async-signal-safe
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace mpsim
