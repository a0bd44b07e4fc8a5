#include "io/console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "io/format.hpp"
#include "io/interrupt.hpp"
#include "machine/instruction_word.hpp"

namespace mpsim {

bool Console::flush() {
  if (sink_ != nullptr) {
    sink_->append(buf_, used_);
    used_ = 0;
    return true;
  }
  // Straight to the file descriptor, so that a short write, an interrupted one or one that
  // would block (a non-blocking pipe) goes on where it stopped: nothing lost, nothing twice.
  const int fd = fileno(out_);
  unwritten.end = 0;  // what an end at once may write: nothing until the three agree
  unwritten.fd = fd;
  unwritten.data = buf_;
  unwritten.begin = 0;
  unwritten.end = used_;
  for (std::size_t done = 0; error_ == 0 && done < used_;) {
    ssize_t n = write(fd, buf_ + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      unwritten.begin = done;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, -1);
    } else if (n < 0 && errno != EINTR) {
      error_ = errno;
    }
  }
  unwritten.end = 0;
  used_ = 0;
  last_flush_ns_ = monotonic_ns();
  held_ = error_ != 0 || interrupt_signal() != 0;
  return error_ == 0;
}

void Console::flush_if_waiting() {
  if (used_ > 0 && monotonic_ns() - last_flush_ns_ >= max_wait_ns) flush();
}

void load_message(Console& out, word ip) {
  char* p = put_text(out.line(), "load program, last address ");
  p = put_dec(p, ip);
  *p++ = '\n';
  out.end_line(p);
}

void show(Console& out, const Machine& m) {
  Console::trace_prefix& prefix = out.prefix_for(m.Pc);
  if (prefix.length == 0 || prefix.pc != m.Pc || prefix.ir != m.Ir) {
    const word op = IRop(m.Ir);  // op, Z and S are single digits
    char* q = put_text(prefix.text, "PC ");
    q = put_dec(q, m.Pc, 4);
    q = put_text(q, " IR ");
    q = put_hex(q, m.Ir, 4);
    q = put_text(q, " op ");
    *q++ = static_cast<char>('0' + op);
    q = put_text(q, " xop ");
    q = put_dec(q, op == format_b_op ? IRxop(m.Ir) : 0);
    q = put_text(q, " R0 ");
    prefix.pc = m.Pc, prefix.ir = m.Ir;
    prefix.length = static_cast<std::uint8_t>(q - prefix.text);
  }
  char* p = out.line();
  std::memcpy(p, prefix.text, sizeof prefix.text);  // the whole room: one fixed-size copy
  p += prefix.length;
  // Each register's text comes with the name of the next field; of " Z " the copy takes its
  // terminating zero too, which the next byte overwrites.
  auto shown = [&](int k, word value, std::string_view next) {
    Console::register_text& r = out.shown_register(k);
    if (r.length == 0 || r.value != value) {
      r.value = value;
      char* q = put_dec(r.text, value);
      std::memcpy(q, next.data(), 4);
      r.length = static_cast<std::uint8_t>(q - r.text + static_cast<int>(next.size()));
    }
    std::memcpy(p, r.text, sizeof r.text);  // the whole room, as for the start
    p += r.length;
  };
  shown(0, m.R[0], " R1 ");
  shown(1, m.R[1], " R2 ");
  shown(2, m.R[2], " R7 ");
  shown(3, m.R[7], " Z ");
  *p++ = static_cast<char>('0' + m.Z);
  p = put_text(p, " S ");
  *p++ = static_cast<char>('0' + m.S);
  *p++ = '\n';
  out.end_line(p);
}

void undef_opcode_line(Console& out) { out.end_line(put_text(out.line(), "undef opcode\n")); }

void dump_line(Console& out, word address, word value) {
  char* p = put_dec(out.line(), address, 4);
  *p++ = ' ';
  p = put_hex(p, value, 4);
  *p++ = '\n';
  out.end_line(p);
}

void statistics_line(Console& out, const char* prefix, std::int64_t ninst, std::int64_t clock) {
  if (ninst <= 0) return;
  // Clocks per instruction is a single-precision value: 49 / 3 prints 16.333334.
  float cpi = static_cast<float>(static_cast<double>(clock) / static_cast<double>(ninst));
  char* p = put_text(out.line(), prefix);
  p = put_dec(p, ninst);
  p = put_text(p, " instructions ");
  p = put_dec(p, clock);
  p = put_text(p, " clocks CPI = ");
  // "%f" of a CPI below 2^63 takes at most 27 characters.
  p += std::snprintf(p, 64, "%f\n", static_cast<double>(cpi));
  out.end_line(p);
}

}  // namespace mpsim
