/*
 * Runs one case on two machines and compares them after each instruction of the run under test.
 * The run under test goes a microstep at a time, so that each change can be tied to a row and
 * clock, while the reference does the instruction in one call. The checks come in a fixed order:
 * the end of the run, registers with Pc and flags, memory, then output, and the first difference
 * is returned. Clocks are not compared, so a difference in timing alone is no departure.
 */
#include "testing/departure.hpp"

#include <map>
#include <string>
#include <vector>

#include "control/microstep.hpp"
#include "machine/row_model.hpp"
#include "machine/state_names.hpp"

namespace mpsim {

std::string departure::text() const {
  const std::string head =
      "departs from the reference in " + instruction + " at Pc " + std::to_string(pc) + ": ";
  // These two names are markers that first_departure sets, and they must match its spelling. Any
  // other name is a piece of machine state, with a row of -1 when no microstep was noted for it.
  if (name == "the end") return head + "this run " + got + " where the reference's " + reference;
  if (name == "the output")
    return head + "it prints " + got + " where the reference prints " + reference;
  return head +
         (row >= 0 ? "after row " + std::to_string(row) + " (clock " + std::to_string(clock) + ") "
                   : "") +
         name + " is " + got + (row >= 0 ? "" : " (no row of it sets " + name + ")") +
         " where the reference has " +
         (reference_holds.empty() ? name + " = " + reference : reference_holds);
}

namespace {

// What a program sees besides memory and its output, in the order a departure names them.
std::vector<state_name> seen_names() {
  std::vector<state_name> names;
  for (int r = 0; r < register_count; ++r) names.push_back({state_name::reg, r});
  for (const auto k : {state_name::pc, state_name::z, state_name::s}) names.push_back({k, 0});
  return names;
}

// Where a microstep last set a name: its row and clock.
struct set_at {
  int row = -1;
  std::int64_t clock = -1;
};

}  // namespace

std::optional<departure> first_departure(const microprogram_under_test& micro,
                                         const microprogram_under_test& reference,
                                         const test_case& c, const instruction_set& isa) {
  if (micro.error || reference.error || c.skip) return std::nullopt;
  // Each thread keeps its own pair from call to call, so start_case has to prepare both before
  // anything reads them.
  static thread_local Machine a, b;  // this run, the reference's
  start_case(a, micro, c);
  start_case(b, reference, c);
  std::string printed_a, printed_b;
  Console out_a(&printed_a), out_b(&printed_b);
  const std::vector<state_name> names = seen_names();
  const std::uint64_t limit = static_cast<std::uint64_t>(c.limit);
  run_stops to_end;  // the reference goes to the end of each instruction at once
  to_end.after_instruction = true;
  bool a_going = true, b_going = true;
  while (a_going && b_going && static_cast<std::uint64_t>(a.clock) < limit) {
    departure d;
    // Taken before the instruction runs, since its microsteps may change Pc and memory.
    d.pc = a.Pc;
    d.ir = a.M[memory_index(a.Pc)];
    d.instruction = instruction_text(isa, d.ir);
    // This run's instruction a microstep at a time, noting which microstep set each name.
    std::vector<set_at> set(names.size());
    std::map<int, set_at> written;  // memory, by address
    // An instruction ends when mpc is back at 0, where it also begins, so the test follows the
    // step. The row is read first because the step moves mpc on.
    do {
      const word row = a.mpc;
      std::vector<word> was(names.size());
      for (std::size_t i = 0; i < names.size(); ++i) was[i] = names[i].of(a);
      a_going = run(a, micro.store, out_a, 1);
      // A change is seen by comparing values, and a later change replaces an earlier one, so the
      // last row to alter the name is kept.
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].of(a) != was[i]) set[i] = {row, a.clock};
      // The bound keeps an mpc past the last row from indexing ms. Unlike a register, a memory
      // word is noted even when the write leaves its value the same.
      if (row < control_store_rows && model_of(micro.ms[row]).does(action::write))
        written[memory_index(a.Mar)] = {row, a.clock};
    } while (a_going && a.mpc != 0 && static_cast<std::uint64_t>(a.clock) < limit);
    to_end.resume = true;
    // The reference's clock may run ahead of the other's, so it gets its own remainder. The min
    // stops the unsigned subtraction from wrapping: limit 100 and clock 103 give 0.
    b_going = run(b, reference.store, out_b,
                  limit - std::min(limit, static_cast<std::uint64_t>(b.clock)), &to_end);
    if (a_going != b_going) {
      d.name = "the end";
      d.got = a_going ? "goes on" : "ends";
      d.reference = b_going ? "goes on" : "ends";
      return d;
    }
    // A name that this run's instruction set is told before one it left as it was: the
    // wrong write, then where the reference wrote that value.
    std::size_t differs = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].of(a) == names[i].of(b)) continue;
      if (differs == names.size() || (set[i].row >= 0 && set[differs].row < 0)) differs = i;
    }
    if (const std::size_t i = differs; i < names.size()) {
      const word got = names[i].of(a), ref = names[i].of(b);
      d.name = names[i].text();
      d.got = std::to_string(got);
      d.reference = std::to_string(ref);
      d.row = set[i].row, d.clock = set[i].clock;
      // Looks for the place where the reference put the value found here: if 7 went into register
      // 2 but the reference has it in register 3, register 3 is reported.
      for (const state_name& n : names) {
        if (n.text() != d.name && n.of(b) == got && n.of(a) != n.of(b))
          d.reference_holds = n.text() + " = " + std::to_string(got);
      }
      return d;
    }
    for (int address = 0; address < memory_words; ++address) {
      if (a.M[address] == b.M[address]) continue;
      const state_name n{state_name::memory, address};
      d.name = n.text();
      d.got = std::to_string(a.M[address]);
      d.reference = std::to_string(b.M[address]);
      // Without an entry the row stays -1: this run did not write the word in this instruction.
      if (const auto w = written.find(address); w != written.end())
        d.row = w->second.row, d.clock = w->second.clock;
      return d;
    }
    if (printed_a != printed_b) {  // the first line that differs
      std::size_t at = 0;
      while (at < printed_a.size() && at < printed_b.size() && printed_a[at] == printed_b[at]) ++at;
      // Gives the line around the first difference: for "abc\nxy" and "abc\nxz", at is 5, the line
      // feed before it is at 3, and the lines are "xy" and "xz". A text that ends before that line
      // gives "nothing".
      auto line_at = [at](const std::string& text) {
        const std::size_t from = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t begin = from == std::string::npos || at == 0 ? 0 : from + 1;
        if (begin >= text.size()) return std::string("nothing");
        return "\"" + text.substr(begin, text.find('\n', begin) - begin) + "\"";
      };
      d.name = "the output";
      d.got = line_at(printed_a);
      d.reference = line_at(printed_b);
      return d;
    }
  }
  return std::nullopt;
}

}  // namespace mpsim
