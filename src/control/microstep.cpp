#include "control/microstep.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "control/alu.hpp"
#include "control/diagnostics.hpp"
#include "control/native.hpp"
#include "control/traps.hpp"
#include "machine/instruction_word.hpp"

namespace mpsim {

// The actions of a row run as threaded code: each action ends by jumping straight to the
// next action of its row, so every action has a jump of its own, which the processor
// predicts well. Labels as values are an extension that g++ and clang share.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

namespace {

// The code of each row of a store: the addresses of its actions, and its next-address field.
// With stops, the first address of a row where the run stops is the stop's, and `first` keeps
// the row's own. A table for stops is kept per thread for its store and stops, since a
// debugger runs a store a few microsteps at a time, and for the loop whose addresses it holds.
struct row_code {
  const void* code[control_store_rows][std::size(decoded_row{}.ops)];
  std::uint8_t target[control_store_rows];
  const void* first[control_store_rows];
  const void* const* actions = nullptr;  // the loop's table of its actions' addresses
  std::uint64_t store_id = 0;
  bool stops[control_store_rows] = {};
};
thread_local row_code threaded;

// Where the loop `compiles` its loops it stops every so many microsteps, as at the end of its
// budget, to look for native code of the word from the row it has reached: a loop in the
// microcode is found there twice and compiled, a word that runs once is not. The store it looks
// in and the code it hands back stay in memory, out of the registers that the loop needs.
constexpr std::uint64_t microsteps_between_looks = 4096;
// Looks that find nothing, one after another, end the looking: the rest of the run goes on in
// the plain loop. (A run of mpsim is a slice of a million microsteps: the next looks again.)
constexpr int fruitless_looks = 16;
struct handoff {
  const decoded_store* store = nullptr;
  native_loop loop = nullptr;
  const bool* stop_rows = nullptr;  // rows before which the run stops, or none
  int fruitless = 0;                // looks since one last found code
};
thread_local handoff looks;

[[gnu::noinline, gnu::cold]] bool look(word ir, word row) {
  looks.loop = row > 0 && row < control_store_rows
                   ? loop_code(*looks.store, ir, row, looks.stop_rows)
                   : nullptr;
  looks.fruitless = looks.loop ? 0 : looks.fruitless + 1;
  return looks.loop != nullptr || looks.fruitless >= fruitless_looks;
}

// One loop for every kind of run: without stops it is the plain loop, with its code table on
// the stack, and it may hand microcode loops to native code; with stops the table is the
// thread's, kept between runs.
template <bool stoppable, bool compiles>
bool run_loop(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
              const run_stops* stops, instruction_times* timing, bool after_instruction = false,
              bool look_first = false) {
  static const void* const code_of[] = {
      &&select_r,      &&select_r1,    &&select_r2,    &&bus_from_r,    &&bus_from_pc,
      &&bus_from_ads,  &&bus_from_mar, &&bus_from_mdr, &&bus_from_t,    &&bus_from_low,
      &&r_from_bus,    &&pc_from_bus,  &&ir_from_bus,  &&mar_from_bus,  &&mdr_from_bus,
      &&muxi1_from_r2, &&p1_from_r1,   &&p1_from_r2,   &&p2_from_muxi1, &&p2_from_bus,
      &&alu_pass,      &&alu_add,      &&alu_subtract, &&alu_increment, &&read,
      &&write,         &&count_pc,     &&next_step,    &&next_jump,     &&next_jump_unless,
      &&next_dispatch,
  };
  static_assert(std::size(code_of) == action_count);

  // The registers and latches that a clock touches live in locals, where the compiler can
  // keep them in machine registers; the record is brought up to date before anything else
  // reads it (a trap, a trace line) and when the loop ends. The rarely used latch muxi1 and
  // the instruction count stay in the record. muxi2 is a copy of the bus taken in every
  // microstep before anything reads it, so the bus stands for it.
  word Pc = m.Pc, Ir = m.Ir, Mar = m.Mar, Mdr = m.Mdr, bus = m.bus;
  word p1 = m.p1, p2 = m.p2, T = m.T, Z = m.Z, S = m.S, mpc = m.mpc, rx = m.rx;
  std::uint64_t clock = static_cast<std::uint64_t>(m.clock);
  // Where the loop next stops: the end of its budget, or the next look for native code.
  std::uint64_t end = clock + std::min(budget, UINT64_MAX - clock);
  [[maybe_unused]] const std::uint64_t budget_end = end;
  if constexpr (compiles) {
    // A run looks before its first microstep too, so that one that takes up a loop where the
    // last slice left it goes on in native code at once; not again when native code has just
    // left, which may have run nothing.
    end = std::min(end, look_first ? clock : clock + microsteps_between_looks);
  }
  word* const R = m.R;
  word* const M = m.M;
  auto save = [&] {
    m.Pc = Pc, m.Ir = Ir, m.Mar = Mar, m.Mdr = Mdr, m.bus = bus, m.muxi2 = bus;
    m.p1 = p1, m.p2 = p2, m.T = T, m.Z = Z, m.S = S, m.mpc = mpc, m.rx = rx;
    m.clock = static_cast<std::int64_t>(clock);
  };
  row_code local;
  row_code& table = stoppable ? threaded : local;
  if (!stoppable || table.store_id != store.id || table.actions != code_of ||
      std::memcmp(table.stops, stops->before_row, sizeof table.stops) != 0) {
    for (int i = 0; i < control_store_rows; ++i) {
      const std::uint8_t* ops = store.rows[i].ops;
      int j = 0;
      for (; ops[j] < static_cast<std::uint8_t>(action::next_step); ++j)
        table.code[i][j] = code_of[ops[j]];
      table.code[i][j] = code_of[ops[j]];
      table.target[i] = ops[j + 1];
      if constexpr (stoppable) {
        table.first[i] = table.code[i][0];
        if (stops->before_row[i]) table.code[i][0] = &&stop_before_row;
      }
    }
    table.store_id = store.id;
    table.actions = code_of;
    if constexpr (stoppable) std::memcpy(table.stops, stops->before_row, sizeof table.stops);
  }
  const auto& code = table.code;
  const std::uint8_t* const target = table.target;
  // The first microstep runs at its row when resuming; so does row 0 after a print trap,
  // whose microstep began at the trap state.
  bool run_the_row = stoppable && stops->resume &&
                     (mpc < control_store_rows ? stops->before_row[mpc] : stops->before_trap);
  const void* const* op;
#define NEXT_ACTION goto* * ++op
  if (after_instruction) goto boundary;  // native code has ended an instruction

// The start of a microstep at any microaddress: at 0 it begins an instruction, at 34 and 35
// it is a trap state.
microstep:
  if (clock == end) {
    if constexpr (compiles) {
      if (end != budget_end) goto look_for_native_code;
    }
    save();
    return true;
  }
  ++clock;
  if (mpc == 0) {
    ++m.ninst;
  } else if (mpc >= trap_state) {
    if constexpr (stoppable) {
      if (stops->before_trap && !run_the_row) {
        --clock;
        save();
        return true;
      }
    }
    if (timing) countclock(Ir, timing->clocks, timing->instructions);
    // A print trap goes on with row 0 in this same microstep.
    save();
    if (!trap(m, out, mpc == trap_state ? IRr1(Ir) : undefined_op_state)) return false;
    mpc = m.mpc;
    if constexpr (stoppable) run_the_row = stops->before_row[mpc];
  }
  // Register select and bus sources see Ir as it was before a bus destination loads it; the
  // actions after those see the new Ir.
  op = code[mpc];
  goto** op;

// The start of a microstep at one of rows 1..33, which need none of those tests.
row_microstep:
  if (clock == end) {
    if constexpr (compiles) {
      if (end != budget_end) goto look_for_native_code;
    }
    save();
    return true;
  }
  ++clock;
  op = code[mpc];
  goto** op;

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
  // clang-format on

  // A stop before the microstep of a row: the microstep has not happened. Once it is to run
  // (on resuming, or after a print trap) the row's own first action runs.
  [[maybe_unused]] stop_before_row : if constexpr (stoppable) {
    if (run_the_row) {
      run_the_row = false;
      goto* table.first[mpc];
    }
    --clock;
    if (mpc == 0) --m.ninst;
    save();
    return true;
  }

next_step:
  if (++mpc == trap_state) goto microstep;  // stepping on from row 33
  goto row_microstep;
next_jump:
  mpc = target[mpc];
  if (mpc == 0) goto boundary;
  goto row_microstep;

  // Found, the code is handed to run_compiling, before the microstep of the row.
  [[maybe_unused]] look_for_native_code
      : end = std::min(budget_end, clock + microsteps_between_looks);
  if (look(Ir, mpc)) {
    save();
    return true;
  }
  goto microstep;
next_jump_unless:
  if (testCc(Z, S, IRr(Ir))) goto next_step;
  goto next_jump;
next_dispatch:
  mpc = udecode(Ir);  // never 0, perhaps a trap state
  goto microstep;

boundary:  // back at row 0: the end of an instruction
  if (timing) countclock(Ir, timing->clocks, timing->instructions);
  if (m.trace != 0) {
    save();
    show(out, m);
    if (out.held()) return out.ok();
  }
  if constexpr (stoppable) {
    if (stops->after_instruction) {
      save();
      return true;
    }
  }
  goto microstep;
#undef NEXT_ACTION
}

#pragma GCC diagnostic pop

// The loop, handing each microcode loop that it finds to native code and going on where the
// native code leaves off. Native code leaves before a row where the run stops; the loop takes
// it up there without resuming, so that it stops.
template <bool stoppable>
bool run_compiling(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
                   const run_stops* stops, instruction_times* timing) {
  const std::uint64_t start = static_cast<std::uint64_t>(m.clock);
  const std::uint64_t end = start + std::min(budget, UINT64_MAX - start);
  looks.fruitless = 0;
  looks.store = &store;
  looks.stop_rows = stoppable ? stops->before_row : nullptr;
  run_stops again;
  if constexpr (stoppable) again = *stops, again.resume = false;
  for (bool after_instruction = false, first = true;; stops = stoppable ? &again : nullptr) {
    looks.loop = nullptr;
    const std::int64_t before = m.clock;
    const bool going =
        run_loop<stoppable, true>(m, store, out, end - static_cast<std::uint64_t>(m.clock), stops,
                                  timing, after_instruction, std::exchange(first, false));
    if (going && looks.loop == nullptr && looks.fruitless >= fruitless_looks) {
      // Left at a look, before a microstep: the rest without looking, resuming as this part
      // would have where it ran no microstep.
      return run_loop<stoppable, false>(m, store, out, end - static_cast<std::uint64_t>(m.clock),
                                        m.clock == before || !stoppable ? stops : &again, timing);
    }
    if (!going || looks.loop == nullptr) return going;
    std::uint64_t left = end - static_cast<std::uint64_t>(m.clock);
    m.mpc = looks.loop(&m, &left);
    m.clock = static_cast<std::int64_t>(end - left);
    after_instruction = m.mpc == 0;
  }
}

}  // namespace

bool run(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
         const run_stops* stops) {
  // Stops that only keep the timing account need none of the stoppable loop's tests.
  instruction_times* const timing = stops ? stops->timing : nullptr;
  bool stoppable = stops && (stops->before_trap || stops->after_instruction || stops->resume);
  for (int row = 0; stops && row < control_store_rows; ++row)
    stoppable = stoppable || stops->before_row[row];
  if (stoppable) {
    if (compiling_loops()) return run_compiling<true>(m, store, out, budget, stops, timing);
    return run_loop<true, false>(m, store, out, budget, stops, timing);
  }
  if (compiling_loops()) return run_compiling<false>(m, store, out, budget, nullptr, timing);
  return run_loop<false, false>(m, store, out, budget, nullptr, timing);
}

bool interpret(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget) {
  return run_loop<false, false>(m, store, out, budget, nullptr, nullptr);
}

}  // namespace mpsim
