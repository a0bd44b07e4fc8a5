/*
 * Runs microcode on formulas instead of numbers, keeping a stack of unfinished paths. Each turn
 * takes one path, applies its row's actions to that path's own state, then forks it to the
 * successors that the solver does not rule out under the condition gathered so far. Finished paths
 * collect with their end state, clocks, condition and read addresses. The datapath actions touch
 * only the state they are given, so they serve outside this loop too, while the loop itself
 * handles the next-address actions.
 */
#include "equiv/symbolic.hpp"

#include <map>

#include "control/alu.hpp"
#include "control/decode.hpp"
#include "control/traps.hpp"
#include "machine/instruction_word.hpp"
#include "machine/row_model.hpp"

namespace mpsim {

namespace {

// Only the 32 bits count: a word of all ones passes through int as -1 and gives all ones again.
z3::expr word_value(z3::context& z3, word v) { return z3.bv_val(static_cast<int>(v), 32); }

// A field of Ir, widened to a word as the machine reads it onto the bus.
z3::expr widened(const z3::expr& bits) { return z3::zext(bits, 32 - bits.get_sort().bv_size()); }

// An ALU operation's result into T, and Z and S from it.
void alu(symbolic_state& s, const z3::expr& result) {
  z3::context& z3 = s.T.ctx();
  // T is set first, since both flags are formulas over the new T: 0 - 1 gives all ones, so Z is
  // false and S true.
  s.T = result;
  s.Z = s.T == word_value(z3, 0);
  s.S = s.T < word_value(z3, 0);  // signed
}

// A path still running: `mpc` is the row it does next and `clocks` the microsteps already done.
// Formulas are never changed in place, so a copy shares them cheaply and later assignments in one
// fork leave the others alone.
struct partial {
  symbolic_state state;
  word mpc;
  int clocks;
  z3::expr condition;
  std::vector<z3::expr> reads;
};

}  // namespace

z3::expr ir_bits(const z3::expr& ir, ir_field f) { return ir.extract(f.high_bit(), f.low_bit); }

// Higher address bits are dropped, so with 10 bits address 1029 names word 5, for reads and writes
// alike.
z3::expr memory_index(const z3::expr& address) {
  return address.extract(memory_address_bits - 1, 0);
}

z3::expr condition_holds(const z3::expr& Z, const z3::expr& S, const z3::expr& cond) {
  z3::context& z3 = Z.ctx();
  // Starts false and gains one term for each of the 32 combinations of condition, Z and S that
  // testCc accepts, so the table stays in one place.
  z3::expr holds = z3.bool_val(false);
  for (int c = 0; c < 8; ++c) {
    for (int z = 0; z < 2; ++z) {
      for (int s = 0; s < 2; ++s) {
        if (testCc(z, s, c) == 0) continue;
        holds = holds || (cond == z3.bv_val(c, r_field.bits) && Z == z3.bool_val(z == 1) &&
                          S == z3.bool_val(s == 1));
      }
    }
  }
  // Where flags and condition are constants this folds to plain true or false.
  return holds.simplify();
}

// Each case reads the state as earlier actions left it, so the caller must keep the row model's
// order: bus_from_r, for one, uses whatever rx holds by then.
void perform_action(symbolic_state& s, action a, std::vector<z3::expr>& reads) {
  z3::context& z3 = s.T.ctx();
  switch (a) {
    case action::select_r: s.rx = ir_bits(s.Ir, r_field); break;
    case action::select_r1: s.rx = ir_bits(s.Ir, r1_field); break;
    case action::select_r2: s.rx = ir_bits(s.Ir, r2_field); break;
    case action::bus_from_r: s.bus = z3::select(s.R, s.rx); break;
    case action::bus_from_pc: s.bus = s.Pc; break;
    case action::bus_from_ads: s.bus = widened(ir_bits(s.Ir, ads_field)); break;
    case action::bus_from_mar: s.bus = s.Mar; break;
    case action::bus_from_mdr: s.bus = s.Mdr; break;
    case action::bus_from_t: s.bus = s.T; break;
    case action::bus_from_low: s.bus = widened(ir_bits(s.Ir, low_field)); break;
    case action::r_from_bus: s.R = z3::store(s.R, s.rx, s.bus); break;
    case action::pc_from_bus: s.Pc = s.bus; break;
    case action::ir_from_bus: s.Ir = s.bus; break;
    case action::mar_from_bus: s.Mar = s.bus; break;
    case action::mdr_from_bus: s.Mdr = s.bus; break;
    case action::muxi1_from_r2: s.muxi1 = z3::select(s.R, ir_bits(s.Ir, r2_field)); break;
    case action::p1_from_r1: s.p1 = z3::select(s.R, ir_bits(s.Ir, r1_field)); break;
    case action::p1_from_r2: s.p1 = z3::select(s.R, ir_bits(s.Ir, r2_field)); break;
    case action::p2_from_muxi1: s.p2 = s.muxi1; break;
    case action::p2_from_bus: s.p2 = s.bus; break;
    case action::alu_pass: alu(s, s.p1); break;
    case action::alu_add: alu(s, s.p1 + s.p2); break;
    case action::alu_subtract: alu(s, s.p1 - s.p2); break;
    case action::alu_increment: alu(s, s.p1 + word_value(z3, 1)); break;
    case action::read:
      // The index is recorded as it is now, already cut to its low bits, because Mar may change
      // later in the path.
      reads.push_back(memory_index(s.Mar));
      s.Mdr = z3::select(s.M, memory_index(s.Mar));
      break;
    case action::write: s.M = z3::store(s.M, memory_index(s.Mar), s.Mdr); break;
    case action::count_pc: s.Pc = s.Pc + word_value(z3, 1); break;
    default: break;  // the next address's, and none
  }
}

std::vector<std::pair<word, z3::expr>> dispatch_targets(const z3::expr& ir) {
  z3::context& z3 = ir.ctx();
  // Keyed by microaddress so that instruction words sent to the same row make one fork: if ops 1
  // and 2 share a target, its condition is op == 1 or op == 2.
  std::map<word, z3::expr> targets;
  auto add = [&](word target, const z3::expr& when) {
    auto at = targets.find(target);
    if (at == targets.end())
      targets.emplace(target, when);
    else
      at->second = at->second || when;
  };
  const z3::expr op = ir_bits(ir, op_field), xop = ir_bits(ir, xop_field);
  for (word o = 0; o < format_b_op; ++o)
    add(udecode(with_field(0, op_field, o)), op == z3.bv_val(o, op_field.bits));
  // For format_b_op the op alone does not settle the target, so each xop value gets its own
  // lookup.
  for (word x = 0; x <= xop_field.largest(); ++x) {
    add(udecode(with_field(with_field(0, op_field, format_b_op), xop_field, x)),
        op == z3.bv_val(format_b_op, op_field.bits) && xop == z3.bv_val(x, xop_field.bits));
  }
  return {targets.begin(), targets.end()};
}
symbolic_state starting_state(z3::context& z3) {
  auto w = [&](const char* name) { return z3.bv_const(name, 32); };
  // The values must follow the member order of symbolic_state: most have the same 32-bit sort, so
  // two swapped ones would still compile. Asking again in the same context yields the same
  // variables, not fresh ones.
  return {z3.constant("R", z3.array_sort(z3.bv_sort(r_field.bits), z3.bv_sort(32))),
          z3.constant("M", z3.array_sort(z3.bv_sort(memory_address_bits), z3.bv_sort(32))),
          w("Pc"),
          w("Ir"),
          w("Mar"),
          w("Mdr"),
          w("bus"),
          w("p1"),
          w("p2"),
          w("muxi1"),
          w("T"),
          z3.bool_const("Z"),
          z3.bool_const("S"),
          z3.bv_const("rx", 3)};
}

std::vector<path> run_symbolically(z3::context& z3,
                                   const char (&ms)[control_store_rows][row_positions],
                                   const symbolic_state& start, const z3::expr& assumption,
                                   int bound, std::chrono::steady_clock::time_point deadline) {
  z3::solver solver(z3, "QF_ABV");
  solver.add(assumption);
  // A branch the solver cannot decide by the deadline is kept.
  auto possible = [&](const z3::expr& condition) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    z3::params limits(z3);
    // Past the deadline the difference is negative and would turn into a huge unsigned limit; at
    // least 1 ms is given instead.
    limits.set("timeout", static_cast<unsigned>(std::max<long long>(1, left.count())));
    solver.set(limits);
    // The push and pop drop this condition again but keep the assumption for the next query.
    solver.push();
    solver.add(condition);
    const z3::check_result r = solver.check();
    solver.pop();
    return r != z3::unsat;
  };

  std::vector<path> done;
  // The first entry is put in directly, not through go_on, which would take row 0 for the end of
  // the run.
  std::vector<partial> work{{start, 0, 0, z3.bool_val(true), {}}};
  auto finish = [&](partial& p, path_end how, std::optional<z3::expr> printed = std::nullopt) {
    done.push_back({p.condition, p.state, how, p.clocks, std::move(printed), p.reads});
  };
  // Goes on at `next`, where that is possible under `when`: a jump back to row 0 ends the path.
  auto go_on = [&](const partial& p, word next, const z3::expr& when) {
    const z3::expr condition = (p.condition && when).simplify();
    // A condition that folded to true needs no query, which spares the solver on straight
    // stretches and on concrete starts.
    if (!condition.is_true() && !possible(condition)) return;
    partial q = p;
    q.condition = condition;
    q.mpc = next;
    if (next == 0) {
      finish(q, path_end::boundary);
      return;
    }
    work.push_back(std::move(q));
  };

  while (!work.empty()) {
    // Moved out of the vector before use, since go_on may grow `work` while `p` and `s` are still
    // being read.
    partial p = std::move(work.back());
    work.pop_back();
    // Tested before the microstep is counted: with a bound of 2, a path back at row 0 after its
    // second microstep ends as boundary, and one still going is cut off here.
    if (p.clocks >= bound) {
      finish(p, path_end::bound);
      continue;
    }
    // Cutting a path moves it from `work` to `done` and leaves the sum as it was, so once the
    // limit is met the paths still waiting are cut off too.
    if (done.size() + work.size() >= most_paths) {
      finish(p, path_end::paths);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      finish(p, path_end::time);
      continue;
    }
    ++p.clocks;
    symbolic_state& s = p.state;
    // Must come before the row is looked up in `ms`, as a trap state has no row there.
    if (p.mpc >= trap_state) {
      // The trap's microstep: r1 of Ir picks print (on at row 0), stop, or "undef opcode".
      if (p.mpc == undefined_op_state) {
        finish(p, path_end::undef);
        continue;
      }
      const z3::expr code = ir_bits(s.Ir, r1_field);
      for (const auto& [value, how] :
           {std::pair{trap_print, path_end::boundary}, {trap_stop, path_end::stop}}) {
        partial q = p;
        q.condition = (p.condition && code == z3.bv_val(value, r1_field.bits)).simplify();
        if (!possible(q.condition)) continue;
        finish(
            q, how,
            value == trap_print ? std::optional(z3::select(s.R, z3.bv_val(0, 3))) : std::nullopt);
      }
      // The remaining codes, neither print nor stop, share one path.
      partial q = p;
      q.condition = (p.condition && code != z3.bv_val(trap_print, r1_field.bits) &&
                     code != z3.bv_val(trap_stop, r1_field.bits))
                        .simplify();
      if (possible(q.condition)) finish(q, path_end::undef);
      continue;
    }
    const row_model model = model_of(mask_of(ms[p.mpc]));
    const z3::expr always = z3.bool_val(true);
    // Every action, the next address's too, as the microstep loop performs it.
    auto perform = [&](action a) {
      switch (a) {
        case action::next_step: go_on(p, p.mpc + 1, always); break;  // perhaps the trap state
        case action::next_jump: go_on(p, model.field, always); break;
        case action::next_jump_unless: {
          const z3::expr holds = condition_holds(s.Z, s.S, ir_bits(s.Ir, r_field));
          // The two conditions are opposites, so no state takes both ways; where the flags are
          // settled, the solver rules one out.
          go_on(p, p.mpc + 1, holds);
          go_on(p, model.field, !holds);
          break;
        }
        case action::next_dispatch:
          for (const auto& [target, when] : dispatch_targets(s.Ir)) go_on(p, target, when);
          break;
        default: perform_action(s, a, p.reads); break;
      }
    };
    // The next address comes last, so a conditional jump tests the flags this row's ALU set, a
    // decode sees an Ir loaded in this row, and each fork copies the finished state.
    for (int i = 0; i < model.count; ++i) perform(model.actions[i]);
    perform(model.next);
  }
  return done;
}

}  // namespace mpsim
