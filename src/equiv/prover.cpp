/*
 * Decides, slot by slot, whether two control stores treat an instruction alike from every starting
 * state. Both are run symbolically from one shared start, with the instruction word at Pc
 * constrained to the slot, which gives each a set of paths with a condition and an end state. Each
 * pair of paths then becomes a question to Z3: can one start take both and end observably
 * differently? A model that says yes is turned into a concrete example and a test case; doubt from
 * time, path count or the microstep bound becomes an unknown verdict or a note. Separately, one
 * concrete start can be run on the real simulator and its outcome put into a string for
 * comparison.
 */
#include "equiv/prover.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "control/traps.hpp"
#include "equiv/symbolic.hpp"
#include "machine/instruction_word.hpp"
#include "testing/runner.hpp"

namespace mpsim {

namespace {

// Indexed by the number of a path_end, so the order must follow that enumeration.
constexpr const char* end_names[] = {"back at row 0",         "the stop trap",
                                     "undef opcode",          "still going at the bound",
                                     "one of too many paths", "out of time"};

// Writes a form with the names of its operand fields in place of values: a mnemonic LOAD with
// operands r and ads gives "LOAD r, ads". The table is indexed by operand kind and must keep that
// order.
std::string form_text(const instruction_form& f) {
  static constexpr const char* names[] = {"r", "c", "ads", "n", "r1", "r2", "k"};
  std::string s = f.mnemonic;
  for (std::size_t k = 0; k < f.operands.size(); ++k)
    s += (k == 0 ? " " : ", ") + std::string(names[static_cast<int>(f.operands[k])]);
  return s;
}

// The second argument of eval asks for model completion: a constant the solver left open gets a
// value, so the result is a numeral and can be read. Without it the conversion could throw.
word value_of(const z3::model& m, const z3::expr& e) {
  return static_cast<word>(static_cast<std::uint32_t>(m.eval(e, true).get_numeral_uint64()));
}
bool truth_of(const z3::model& m, const z3::expr& e) { return m.eval(e, true).is_true(); }

// That the two ends differ in what is observable: a register, a memory word (at the free
// `at`), Pc, Ir, a flag, what was printed, how the run ended (and with `strict` the latches).
z3::expr observably_different(const path& a, const path& b, const z3::expr& k, const z3::expr& at,
                              bool strict) {
  // k and at are free constants, so the solver may pick whichever register and address show a
  // difference. This asks whether one exists without a quantifier: if only R3 differs, k = 3
  // satisfies the formula.
  z3::context& z3 = k.ctx();
  z3::expr d = z3::select(a.end.R, k) != z3::select(b.end.R, k) ||
               z3::select(a.end.M, at) != z3::select(b.end.M, at) || a.end.Z != b.end.Z ||
               a.end.S != b.end.S;
  for (const compared_place& p : compared_places) {
    if (!p.strict_only || strict) d = d || a.end.*p.place != b.end.*p.place;
  }
  if (strict) d = d || a.end.rx != b.end.rx;
  // A different kind of end is a difference whatever the state holds, so the path conditions alone
  // then decide whether the pair matters.
  if (a.how != b.how) return z3.bool_val(true);
  // This must come before the printed values are compared, which reads both and needs both to be
  // present.
  if (a.printed.has_value() != b.printed.has_value()) return z3.bool_val(true);
  if (a.printed) d = d || *a.printed != *b.printed;
  return d;
}

// The example of a model: where the runs start, the instruction, and both ends side by side.
counterexample example_of(const z3::model& m, const symbolic_state& start, const path& ref,
                          const path& stu, const z3::expr& at, const instruction_set& isa,
                          bool strict) {
  z3::context& z3 = at.ctx();
  counterexample x;
  for (int r = 0; r < register_count; ++r) {
    x.start.push_back({"R" + std::to_string(r), value_of(m, z3::select(start.R, z3.bv_val(r, 3)))});
  }
  for (const auto& [name, place] : named_latches)
    x.start.push_back({name, value_of(m, start.*place)});
  x.start.push_back({"rx", value_of(m, z3::zext(start.rx, 29))});
  x.start.push_back({"Z", truth_of(m, start.Z) ? 1 : 0});
  x.start.push_back({"S", truth_of(m, start.S) ? 1 : 0});
  x.pc = value_of(m, start.Pc);
  // The instruction is read from memory at the starting Pc, the word that prove_slot constrains,
  // and not from the starting Ir, which is just another free latch.
  const z3::expr pc_index = memory_index(start.Pc);
  x.ir = value_of(m, z3::select(start.M, pc_index));
  x.instruction = instruction_text(isa, x.ir);
  // The memory words that matter: the instruction, those either run read, the one they differ in.
  std::vector<int> addresses{static_cast<int>(x.pc & (memory_words - 1))};
  for (const path* p : {&ref, &stu}) {
    for (const z3::expr& a : p->read_from) addresses.push_back(static_cast<int>(value_of(m, a)));
  }
  addresses.push_back(static_cast<int>(value_of(m, at)));
  // Sorting puts equal addresses side by side, which unique needs. Addresses 100, 5 and 5 become 5
  // and 100, so no word is set or expected twice.
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  for (const int a : addresses) {
    x.start.push_back(
        {"M[" + std::to_string(a) + "]", value_of(m, z3::select(start.M, z3.bv_val(a, 10)))});
  }

  // The difference mark comes from comparing the two texts, so it always agrees with what is
  // displayed.
  auto row = [&](const std::string& name, const std::string& r, const std::string& s) {
    x.ends.push_back({name, r, s, r != s});
  };
  row("end", end_names[static_cast<int>(ref.how)], end_names[static_cast<int>(stu.how)]);
  row("printed", ref.printed ? word_text(value_of(m, *ref.printed)) : "nothing",
      stu.printed ? word_text(value_of(m, *stu.printed)) : "nothing");
  for (int r = 0; r < register_count; ++r) {
    const z3::expr k = z3.bv_val(r, 3);
    row("R" + std::to_string(r), word_text(value_of(m, z3::select(ref.end.R, k))),
        word_text(value_of(m, z3::select(stu.end.R, k))));
  }
  for (const compared_place& p : compared_places) {
    if (!p.strict_only || strict)
      row(p.name, word_text(value_of(m, ref.end.*p.place)),
          word_text(value_of(m, stu.end.*p.place)));
  }
  row("Z", truth_of(m, ref.end.Z) ? "1" : "0", truth_of(m, stu.end.Z) ? "1" : "0");
  row("S", truth_of(m, ref.end.S) ? "1" : "0", truth_of(m, stu.end.S) ? "1" : "0");
  for (const int a : addresses) {
    const z3::expr i = z3.bv_val(a, 10);
    row("M[" + std::to_string(a) + "]", word_text(value_of(m, z3::select(ref.end.M, i))),
        word_text(value_of(m, z3::select(stu.end.M, i))));
  }

  // The case: the start set, one instruction run as the reference runs it, and the
  // reference's end expected.
  std::string t = "test \"" + instruction_text(isa, x.ir) + ": as the reference\"\n  set ";
  for (std::size_t k = 0; k < x.start.size(); ++k)
    t += (k == 0 ? "" : ", ") + x.start[k].first + " = " + std::to_string(x.start[k].second);
  t += "\n";
  // An end at row 0 is reproduced as one instruction, or by its exact microstep count when it
  // printed. compare hands over no path that met the bound, the path limit or the time limit, so
  // the default is the undef end.
  switch (ref.how) {
    case path_end::boundary:
      t += ref.printed ? "  run " + std::to_string(ref.clocks) + " microsteps\n"
                       : "  run 1 instruction\n";
      break;
    case path_end::stop: t += "  run to end\n  expect end = stop\n"; break;
    default: t += "  run to end\n  expect end = undef\n"; break;
  }
  if (ref.printed) t += "  expect output \"" + std::to_string(value_of(m, *ref.printed)) + "\"\n";
  t += "  expect ";
  std::string expects;
  for (int r = 0; r < register_count; ++r) {
    expects += "R" + std::to_string(r) + " = " +
               std::to_string(value_of(m, z3::select(ref.end.R, z3.bv_val(r, 3)))) + ", ";
  }
  for (const compared_place& p : compared_places) {
    if (!p.strict_only || strict)
      expects += p.name + std::string(" = ") + std::to_string(value_of(m, ref.end.*p.place)) + ", ";
  }
  // The entries before this one end with a comma and the memory words after it begin with one, so
  // the list has no stray comma wherever it stops.
  expects += std::string("Z = ") + (truth_of(m, ref.end.Z) ? "1" : "0") +
             ", S = " + (truth_of(m, ref.end.S) ? "1" : "0");
  for (const int a : addresses) {
    expects += ", M[" + std::to_string(a) +
               "] = " + std::to_string(value_of(m, z3::select(ref.end.M, z3.bv_val(a, 10))));
  }
  x.test = t + expects + "\nend\n";
  return x;
}

std::string time_limit(const prover_options& options) {
  return "the time limit of " + std::to_string(options.seconds) + " s";
}

// Interrupts what Z3 does in a context once the slot's time is up: a simplification or a check
// that would go on past it (neither heeds the clock itself between its steps) ends there.
class watchdog {
 public:
  watchdog(z3::context& z3, std::chrono::steady_clock::time_point deadline)
      : thread_([this, &z3, deadline] {
          std::unique_lock lock(mutex_);
          // Waiting on the flag rather than on the bare signal means that neither a spurious
          // wakeup nor a notice sent before the wait began is misread. The result is false only
          // when the deadline passed with the work unfinished.
          if (!woken_.wait_until(lock, deadline, [this] { return done_; })) z3.interrupt();
        }) {}
  // Sets the flag under the lock, wakes the thread and joins it. After this no interrupt can come,
  // so the context may be destroyed; it has to outlive the watchdog.
  ~watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    woken_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  // Declared last because members are built in order of declaration: the thread uses the mutex,
  // the condition and the flag as soon as it starts.
  std::thread thread_;
};

// The shortest and longest clock counts, leaving out paths that met the bound, since theirs is no
// real end. Ends at 12 and 9 give 9 and 12; with nothing to count both stay -1.
void clock_range(const std::vector<path>& paths, int (&range)[2]) {
  range[0] = range[1] = -1;
  for (const path& p : paths) {
    if (p.how == path_end::bound) continue;
    range[0] = range[0] < 0 ? p.clocks : std::min(range[0], p.clocks);
    range[1] = std::max(range[1], p.clocks);
  }
}

// Proves one slot with runs of at most `bound` microsteps into `result`; false when runs met
// the bound and a longer one may decide.
bool compare(z3::context& z3, const symbolic_state& start, const z3::expr& assumption,
             const char (&reference)[control_store_rows][row_positions],
             const char (&student)[control_store_rows][row_positions], const instruction_set& isa,
             const prover_options& options, int bound,
             std::chrono::steady_clock::time_point deadline, slot_result& result) {
  // Both runs get the same start and assumption, so the conditions of their paths speak of the
  // same unknowns and can be joined.
  const std::vector<path> ref = run_symbolically(z3, reference, start, assumption, bound, deadline);
  const std::vector<path> stu = run_symbolically(z3, student, start, assumption, bound, deadline);
  clock_range(ref, result.reference_clocks);
  clock_range(stu, result.student_clocks);

  // Quantifier-free arrays and bit vectors: memory and registers are arrays, and the free k and at
  // keep quantifiers out.
  z3::solver solver(z3, "QF_ABV");
  solver.add(assumption);
  // Each check has the time left to the slot, never a whole limit of its own.
  auto check = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Time that has run out counts as unknown without asking the solver.
    if (left.count() <= 0) return z3::unknown;
    z3::params limits(z3);
    limits.set("timeout", static_cast<unsigned>(left.count()));
    solver.set(limits);
    return solver.check();
  };
  const z3::expr k = z3.bv_const("differing register", 3);
  const z3::expr at = z3.bv_const("differing address", 10);
  bool cut_off = false, timed_out = false;
  const auto any = [&](path_end how) {
    for (const std::vector<path>* paths : {&ref, &stu}) {
      for (const path& p : *paths) {
        if (p.how == how) return true;
      }
    }
    return false;
  };
  // Here the set of paths is incomplete, so comparing pairs would prove nothing. It returns true
  // because a longer bound would not complete it.
  if (any(path_end::paths) || any(path_end::time)) {
    result.result = verdict::unknown;
    result.note = any(path_end::time) ? time_limit(options)
                                      : "a run forks into more than " + std::to_string(most_paths) +
                                            " paths (a loop whose count the state sets?)";
    return true;
  }
  for (const path& a : ref) {
    for (const path& b : stu) {
      if (a.how == path_end::bound && b.how == path_end::bound) {
        cut_off = true;  // both still going: alike as far as they went
        continue;
      }
      // Each pair gets its own scope, so its conditions are gone before the next pair while the
      // assumption stays.
      solver.push();
      solver.add(a.condition && b.condition);
      if (a.how == path_end::bound || b.how == path_end::bound) {
        // One ended, the other met the bound: more microsteps might end it alike.
        if (check() != z3::unsat) cut_off = timed_out = true;
        solver.pop();
        continue;
      }
      solver.add(observably_different(a, b, k, at, options.strict));
      const z3::check_result r = check();
      if (r == z3::sat && !result.example) {
        result.result = verdict::differs;
        // The model is read before the pop, while the scope it belongs to still stands.
        result.example = example_of(solver.get_model(), start, a, b, at, isa, options.strict);
      }
      timed_out = timed_out || r == z3::unknown;
      solver.pop();
      if (result.example) break;
    }
    if (result.example) break;
  }
  // A found difference outweighs any doubt about other pairs. Otherwise the note names the first
  // cause that applies: the deadline, then the bound, then the solver.
  if (!result.example && timed_out) {
    result.result = verdict::unknown;
    result.note = std::chrono::steady_clock::now() >= deadline ? time_limit(options)
                  : cut_off ? "a run met the bound of " + std::to_string(bound) +
                                  " microsteps where the other ended"
                            : "the solver's time limit";
  } else if (!result.example && cut_off) {
    // Only pairs where both runs were still going are open here. The verdict is left as it came,
    // and the note limits it to this many microsteps.
    result.note = "up to " + std::to_string(bound) + " microsteps";
  }
  // False asks for another round: no difference was found, some run met the bound, and this was
  // not yet the full one.
  return result.example || !cut_off || bound == options.bound;
}

}  // namespace

// Lists the cases to prove in the order of the decode slots. Several forms may share a slot, as
// traps with different codes do, and each gets its own entry.
std::vector<slot_result> slots_of(const instruction_set& isa) {
  std::vector<slot_result> out;
  auto add = [&](decode_slot s, std::optional<int> code, std::string form) {
    slot_result r;
    r.entry = s, r.trap_code = code, r.form = std::move(form);
    out.push_back(std::move(r));
  };
  for (const decode_slot s : decode_slots) {
    for (const instruction_form& f : isa.forms) {
      if (f.entry.index() == s.index()) add(s, f.trap_code(), form_text(f));
    }
  }
  // A set without usable forms still gets every slot that is no trap, with no form text. Traps are
  // then covered by the stop and print codes.
  if (out.empty()) {
    for (const decode_slot s : decode_slots) {
      if (!s.is_trap()) add(s, std::nullopt, "");
    }
    add(decode_slot{true, 8}, trap_stop, "");
    add(decode_slot{true, 8}, trap_print, "");
  }
  return out;
}

std::string concrete_outcome(const char (&ms)[control_store_rows][row_positions],
                             const Machine& start, int bound) {
  // One machine for each thread, kept between calls and overwritten from the start each time, so
  // nothing of an earlier call remains.
  static thread_local Machine m;
  m = start;
  std::memcpy(m.ms, ms, sizeof m.ms);
  m.trace = 0;
  // Decoding comes after the copy, since the decoded store must describe the rows just put in
  // place.
  const decoded_store decoded = decode_control_store(m);
  run_stops stops;
  // The run halts at the end of one instruction or before a trap acts, so what a trap would print
  // is not part of the outcome.
  stops.after_instruction = stops.before_trap = true;
  std::string discarded;
  Console out(&discarded);
  const bool going = run(m, decoded, out, static_cast<std::uint64_t>(bound), &stops);
  std::string end = !going                ? "ended"
                    : m.mpc == 0          ? "row 0"
                    : m.mpc >= trap_state ? "trap"
                                          : "going";
  // Codes 0 and 1 are kept and all others are written as 9, so codes 2 and 5 give the same text
  // here.
  if (m.mpc == trap_state) end += " code " + std::to_string(IRr1(m.Ir) < 2 ? IRr1(m.Ir) : 9);
  for (word r : m.R) end += " " + std::to_string(r);
  end += " Pc " + std::to_string(m.Pc) + " Ir " + std::to_string(m.Ir) + " Z " +
         std::to_string(m.Z) + " S " + std::to_string(m.S);
  // The memory follows as raw bytes, so the string is for comparing and not for display.
  end.append(reinterpret_cast<const char*>(m.M), sizeof m.M);
  return end;
}

const char* verdict_name(verdict v) {
  static constexpr const char* names[] = {"equivalent", "differs", "unknown"};
  return names[static_cast<int>(v)];
}

slot_result prove_slot(const char (&reference)[control_store_rows][row_positions],
                       const char (&student)[control_store_rows][row_positions],
                       const slot_result& u, const instruction_set& isa,
                       const prover_options& options) {
  // A context for each slot, declared before the watchdog so that it is destroyed after it. No
  // expression is carried from one slot to the next.
  z3::context z3;
  const symbolic_state start = starting_state(z3);
  const z3::expr word = z3::select(start.M, memory_index(start.Pc));
  z3::expr assumption =
      u.entry.xop ? ir_bits(word, op_field) == z3.bv_val(format_b_op, op_field.bits) &&
                        ir_bits(word, xop_field) == z3.bv_val(u.entry.number, xop_field.bits)
                  : ir_bits(word, op_field) == z3.bv_val(u.entry.number, op_field.bits);
  // Slots divided by trap code are narrowed further by the r1 field, which holds the code.
  if (u.trap_code)
    assumption = assumption && ir_bits(word, r1_field) == z3.bv_val(*u.trap_code, r1_field.bits);

  slot_result result = u;
  // A short bound first: a difference within it is found before a long loop takes the time;
  // where runs met it, the whole bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  try {
    const watchdog interrupts(z3, deadline);
    // With a bound of 200 the rounds are 32 and 200, sharing one deadline. With 20 the first round
    // already has the full bound, and compare then returns true, so it is not repeated.
    for (const int bound : {std::min(options.bound, 32), options.bound}) {
      // Each round starts from the bare slot, so notes and clock ranges of the short round do not
      // linger.
      result = u;
      if (compare(z3, start, assumption, reference, student, isa, options, bound, deadline, result))
        break;
    }
  } catch (const z3::exception&) {  // interrupted at the deadline
    // The interrupt may come halfway through a comparison, so whatever was filled in is dropped.
    result = u;
    result.result = verdict::unknown;
    result.note = time_limit(options);
  }
  return result;
}

// Proves the slots one after another and keeps their order. The time limit applies to each slot,
// so the whole may take the limit times the number of slots.
std::vector<slot_result> prove_equivalence(
    const char (&reference)[control_store_rows][row_positions],
    const char (&student)[control_store_rows][row_positions], const instruction_set& isa,
    const prover_options& options) {
  std::vector<slot_result> results;
  for (const slot_result& u : slots_of(isa))
    results.push_back(prove_slot(reference, student, u, isa, options));
  return results;
}

}  // namespace mpsim
