#include "control/microstep.hpp"

#include <algorithm>
#include <iterator>

#include "control/alu.hpp"
#include "control/diagnostics.hpp"
#include "control/traps.hpp"
#include "machine/instruction_word.hpp"

namespace mpsim {

// The actions of a row run as threaded code: each action ends by jumping straight to the
// next action of its row, so every action has a jump of its own, which the processor
// predicts well (a switch in a loop, one jump for all, runs it three times slower). Labels as
// values are an extension that g++ and clang share.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

namespace {

// Each row's actions as the addresses of their code, and its next-address field.
struct row_code {
  const void* code[control_store_rows][std::size(decoded_row{}.ops)];
  std::uint8_t field[control_store_rows];
  std::uint64_t store_id = 0;
  void fill(const decoded_store& store, const void* const* code_of) {
    for (int row = 0; row < control_store_rows; ++row) {
      const std::uint8_t* ops = store.rows[row].ops;
      int k = 0;
      while (ops[k] < static_cast<std::uint8_t>(action::next_step))
        code[row][k] = code_of[ops[k]], ++k;
      code[row][k] = code_of[ops[k]];
      field[row] = ops[k + 1];
    }
    store_id = store.id;
  }
};
thread_local row_code kept;

// The loop of every run. With `stoppable` it stops before the rows and trap states that
// `stops` names and after an instruction; without, only at the end of its budget or of the
// run, and none of those tests is made.
template <bool stoppable>
loop_exit microstep_loop(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
                         const run_stops* stops, instruction_times* timing,
                         bool after_instruction) {
  // The code of each action, by its number in a decoded row.
  static const void* const code_of[] = {
      &&select_r,      &&select_r1,    &&select_r2,    &&bus_from_r,    &&bus_from_pc,
      &&bus_from_ads,  &&bus_from_mar, &&bus_from_mdr, &&bus_from_t,    &&bus_from_low,
      &&r_from_bus,    &&pc_from_bus,  &&ir_from_bus,  &&mar_from_bus,  &&mdr_from_bus,
      &&muxi1_from_r2, &&p1_from_r1,   &&p1_from_r2,   &&p2_from_muxi1, &&p2_from_bus,
      &&alu_pass,      &&alu_add,      &&alu_subtract, &&alu_increment, &&read,
      &&write,         &&count_pc,     &&next_step,    &&next_jump,     &&next_jump_unless,
      &&next_dispatch,
  };
  static_assert(std::size(code_of) == action_count, "an action without its code");

  // The registers and latches that a clock touches live in locals, where the compiler can
  // keep them in machine registers; the record is brought up to date before anything else
  // reads it (a trap, a trace line) and when the loop ends. The rarely used latch muxi1 and
  // the instruction count stay in the record. muxi2 is a copy of the bus taken in every
  // microstep before anything reads it, so the bus stands for it.
  word Pc = m.Pc, Ir = m.Ir, Mar = m.Mar, Mdr = m.Mdr, bus = m.bus;
  word p1 = m.p1, p2 = m.p2, T = m.T, Z = m.Z, S = m.S, mpc = m.mpc, rx = m.rx;
  word* const R = m.R;
  word* const M = m.M;
  std::uint64_t clock = static_cast<std::uint64_t>(m.clock);
  const std::uint64_t end = clock + std::min(budget, UINT64_MAX - clock);
  auto save = [&] {
    m.Pc = Pc, m.Ir = Ir, m.Mar = Mar, m.Mdr = Mdr, m.bus = bus, m.muxi2 = bus;
    m.p1 = p1, m.p2 = p2, m.T = T, m.Z = Z, m.S = S, m.mpc = mpc, m.rx = rx;
    m.clock = static_cast<std::int64_t>(clock);
  };
  // Resuming, the first microstep runs even where the run would stop before it.
  bool resuming = stoppable && stops->resume;
  // The rows' code: on the stack, where the loop reaches it without a register of its own;
  // a run with stops, which may be a single microstep of the debugger's, keeps the thread's.
  row_code on_stack;
  row_code& rows = stoppable ? kept : on_stack;
  if (!stoppable || rows.store_id != store.id) rows.fill(store, code_of);
  const auto& code = rows.code;
  const std::uint8_t* const field = rows.field;
  const void* const* a;  // the action of the row that runs now
#define NEXT_ACTION goto* * ++a
  if (after_instruction) goto boundary;

microstep:
  if (clock == end) {
    save();
    return loop_exit::spent;
  }
  if constexpr (stoppable) {
    const bool stop = mpc < control_store_rows ? stops->before_row[mpc] : stops->before_trap;
    if (stop && !resuming) {
      save();
      return loop_exit::stopped;
    }
    resuming = false;
  }
  if (mpc >= trap_state && print_trap_waits(out)) {
    save();
    return out.ok() ? loop_exit::stopped : loop_exit::ended;
  }
  // At 0 the microstep begins an instruction; at 34 and 35 it is a trap state, and a print
  // trap goes on with row 0 in this same microstep.
  ++clock;
  if (mpc == 0) {
    ++m.ninst;
  } else if (mpc >= trap_state) {
    if (timing) countclock(Ir, timing->clocks, timing->instructions);
    save();
    if (!trap(m, out, mpc == trap_state ? IRr1(Ir) : undefined_op_state)) return loop_exit::ended;
    mpc = m.mpc;
  }
  // The row's actions in the order of the clock: register select and bus sources see Ir as it
  // was before a bus destination loads it; the actions after those see the new Ir.
  a = code[mpc];
  goto** a;

// The same at one of rows 1..33, where a microstep begins no instruction and no trap.
row_microstep:
  if (stoppable) goto microstep;  // which tests the stops
  if (clock == end) {
    save();
    return loop_exit::spent;
  }
  ++clock;
  a = code[mpc];
  goto** a;

  // clang-format off
select_r: rx = IRr(Ir); NEXT_ACTION;
select_r1: rx = IRr1(Ir); NEXT_ACTION;
select_r2: rx = IRr2(Ir); NEXT_ACTION;
bus_from_r: bus = R[rx]; NEXT_ACTION;
bus_from_pc: bus = Pc; NEXT_ACTION;
bus_from_ads: bus = IRads(Ir); NEXT_ACTION;
bus_from_mar: bus = Mar; NEXT_ACTION;
bus_from_mdr: bus = Mdr; NEXT_ACTION;
bus_from_t: bus = T; NEXT_ACTION;
bus_from_low: bus = IRlow(Ir); NEXT_ACTION;
r_from_bus: R[rx] = bus; NEXT_ACTION;
pc_from_bus: Pc = bus; NEXT_ACTION;
ir_from_bus: Ir = bus; NEXT_ACTION;
mar_from_bus: Mar = bus; NEXT_ACTION;
mdr_from_bus: Mdr = bus; NEXT_ACTION;
muxi1_from_r2: m.muxi1 = R[IRr2(Ir)]; NEXT_ACTION;
p1_from_r1: p1 = R[IRr1(Ir)]; NEXT_ACTION;
p1_from_r2: p1 = R[IRr2(Ir)]; NEXT_ACTION;
p2_from_muxi1: p2 = m.muxi1; NEXT_ACTION;
p2_from_bus: p2 = bus; NEXT_ACTION;
alu_pass: alu('p', p1, p2, T, Z, S); NEXT_ACTION;
alu_add: alu('+', p1, p2, T, Z, S); NEXT_ACTION;
alu_subtract: alu('-', p1, p2, T, Z, S); NEXT_ACTION;
alu_increment: alu('i', p1, p2, T, Z, S); NEXT_ACTION;
read: Mdr = M[memory_index(Mar)]; NEXT_ACTION;
write: M[memory_index(Mar)] = Mdr; NEXT_ACTION;
count_pc: Pc = wrap_add(Pc, 1); NEXT_ACTION;

// The next address ends the row.
next_step: if (++mpc == trap_state) goto microstep; goto row_microstep;
next_jump: mpc = field[mpc]; if (mpc == 0) goto boundary; goto row_microstep;
next_jump_unless: if (testCc(Z, S, IRr(Ir))) goto next_step; goto next_jump;
next_dispatch: mpc = udecode(Ir); goto microstep;  // never 0
  // clang-format on

boundary:  // back at row 0: the end of an instruction
  if (timing) countclock(Ir, timing->clocks, timing->instructions);
  if (m.trace != 0) {
    save();
    show(out, m);
    if (out.held()) return out.ok() ? loop_exit::stopped : loop_exit::ended;
  }
  if (stoppable && stops->after_instruction) {
    save();
    return loop_exit::stopped;
  }
  goto microstep;
#undef NEXT_ACTION
}

}  // namespace

#pragma GCC diagnostic pop

loop_exit microstep_loop(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
                         const run_stops* stops, bool after_instruction) {
  instruction_times* const timing = stops ? stops->timing : nullptr;
  // Stops that only keep the timing account need none of the stoppable loop's tests.
  bool stoppable = stops && (stops->before_trap || stops->after_instruction || stops->resume);
  for (int row = 0; stops && !stoppable && row < control_store_rows; ++row)
    stoppable = stops->before_row[row];
  return stoppable ? microstep_loop<true>(m, store, out, budget, stops, timing, after_instruction)
                   : microstep_loop<false>(m, store, out, budget, stops, timing, after_instruction);
}

bool interpret(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget) {
  return microstep_loop(m, store, out, budget, nullptr) != loop_exit::ended;
}

}  // namespace mpsim
