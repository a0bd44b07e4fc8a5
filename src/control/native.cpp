#include "control/native.hpp"

#include <cstdlib>
#include <cstring>

#if MPSIM_NATIVE
#include <xbyak/xbyak.h>

#include <array>
#include <cstddef>
#include <deque>
#elif defined(__EMSCRIPTEN__)
#include <utility>

#include "control/wasm_loop.hpp"
#endif
#if MPSIM_NATIVE || defined(__EMSCRIPTEN__)
#include <memory>
#include <vector>

#include "control/translation.hpp"
#include "control/traps.hpp"
#define MPSIM_LOOP_CODE 1
#endif

namespace mpsim {

#if MPSIM_NATIVE

namespace {

using namespace code_vars;

// What native code calls, with the values it keeps put back or saved: the print trap, on the
// console of the run that called the code (1: the run is to stop before the trap; 2: its
// line could not be written), and decode, where the fetch has loaded Ir with another word.
thread_local Console* console_of_run = nullptr;
int print_from_loop(word r0) {
  Console& out = *console_of_run;
  if (print_trap_waits(out)) return 1;
  print_trap_line(out, r0);
  return out.ok() ? 0 : 2;
}
int decode_from_loop(word ir) { return udecode(ir); }

// The word of memory at Mar is a variable of its own where no operation sets Mar: the code
// then touches that word only.
constexpr int word_at_mar = var_count;
constexpr int variables = var_count + 1;

std::int32_t plus(std::int32_t a, std::int32_t b) {  // as the ALU adds: modulo 2 to the 32
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Where a variable's value is at a point of the code: in its own place in the record (the
// word at Mar: in memory), a constant, or a register of the pool plus a constant. A transfer
// changes where the variable written is, not what a register holds: "R[r1] <- T" notes that
// R1 is where T is, and the ALU adding a constant to a register adds it in place, with every
// variable there then noted one constant lower. Each value is put in its own place only where
// the code leaves.
struct place {
  std::int8_t reg = -1;  // the pool's register, or -1
  bool constant = false;
  std::int32_t k = 0;  // the constant, or what is added to the register
  bool operator==(const place&) const = default;
  bool in_record() const { return reg < 0 && !constant; }
};
using places = std::array<place, variables>;

// The code of one word, in memory of its own that is writable while it is written and
// executable, not writable, once it runs. Each run of the code is laid once for each way the
// values are placed as a jump goes into it, a few ways at most: a loop's second round then
// begins where its first left the values, and goes round without moving them.
class loop_compiler : public Xbyak::CodeGenerator {
 public:
  static constexpr std::size_t room = 256 * 1024;  // the largest code, its runs laid 5 times
  static constexpr int layouts_per_run = 4;        // and once more with every value in the record

  explicit loop_compiler(const word_code& code)
      : CodeGenerator(room, Xbyak::DontSetProtectRWE), code_(code) {
    using namespace Xbyak::util;
    bool sets_mar = false, flags = false;
    for (int i = 0; i < code.count; ++i) {
      const op_kind k = code.ops[i].kind;
      sets_mar |= k == op_kind::mar_from_bus;
      flags |= (k >= op_kind::alu_pass && k <= op_kind::alu_increment) ||
               (k >= op_kind::jump_if_zero_clear && k <= op_kind::jump_unless_cond);
    }
    keeps_word_ = !sets_mar;
    const Xbyak::Reg64 saved[] = {rbx, rbp, r12, r13, r14, r15};
    for (const Xbyak::Reg64& r : saved) push(r);
    // Within the code the flags are always those of T, which only the ALU sets, with them.
    // Flags that are not (before the first ALU operation, or as a test sets them) leave the
    // run to the microstep loop at once, where the code sets or tests them; code that does
    // neither leaves them as they are.
    if (flags) {
      Xbyak::Label flags_of_t, refuse;
      flags_from_t(rdi + offsetof(Machine, T), ecx, edx);
      cmp(ecx, dword[rdi + offsetof(Machine, Z)]);
      jne(refuse, T_NEAR);
      cmp(edx, dword[rdi + offsetof(Machine, S)]);
      je(flags_of_t, T_NEAR);
      L(refuse);
      mov(eax, code.ops[0].b);  // the first row, whose microstep has not run
      for (int i = 5; i >= 0; --i) pop(saved[i]);
      ret();
      L(flags_of_t);
    }
    mov(left, qword[rsi]);
    layout(0, places{});  // every value in the record, each taken into a register when read
    for (std::size_t i = 0; i < layouts_.size(); ++i) lay(layouts_[i], i == 0);
    for (outlet& e : outlets_) lay(e);
    L(leave_);  // eax holds the microaddress
    if (flags) {
      flags_from_t(rdi + offsetof(Machine, T), ecx, edx);
      mov(dword[rdi + offsetof(Machine, Z)], ecx);
      mov(dword[rdi + offsetof(Machine, S)], edx);
    }
    mov(qword[rsi], left);
    for (int i = 5; i >= 0; --i) pop(saved[i]);
    ret();
    ready();
    setProtectModeRE();
  }

  native_loop entry() const { return getCode<native_loop>(); }

 private:
  // A run, laid for values placed as `at` says where it begins.
  struct layout_of {
    int head;
    places at;
    Xbyak::Label body;  // past the head's test of the budget
  };
  // A way out: the `refund` rows given back to the budget, the values put in their places,
  // then the microstep at `row` (or the row that decode sends Ir to, or the run's end), or
  // into `to`. Kept apart from the runs, so that a loop's test to leave is one branch not
  // taken.
  struct outlet {
    places at;
    int row, refund;
    Xbyak::Label* to;
    Xbyak::Label label;
  };

  layout_of& layout(int head, const places& at) {
    for (layout_of& l : layouts_)
      if (l.head == head && l.at == at) return l;
    layout_of& l = layouts_.emplace_back();
    l.head = head, l.at = at;
    return l;
  }
  Xbyak::Label& way_out(int row, int refund = 0, Xbyak::Label* to = nullptr) {
    for (outlet& e : outlets_)
      if (e.row == row && e.refund == refund && e.to == to && e.at == at_) return e.label;
    outlet& e = outlets_.emplace_back();
    e.at = at_, e.row = row, e.refund = refund, e.to = to;
    return e.label;
  }
  // Where a jump into the run of `head` goes: the run laid for the values as they are, else
  // (when it has been laid for too many ways) a way out that puts them all in the record and
  // goes into the run laid for that.
  Xbyak::Label& into(int head) {
    int laid = 0;
    for (layout_of& l : layouts_) {
      if (l.head != head) continue;
      if (l.at == at_) return l.body;
      ++laid;
    }
    if (laid < layouts_per_run) return layout(head, at_).body;
    return way_out(-1, 0, &layout(head, places{}).body);
  }

  void lay(layout_of& l, bool first) {
    at_ = l.at;
    if (first) emit(code_.ops[l.head]);  // where the code begins, the head's own test
    // A loop goes round from a head's body: begun on a line of the processor's code fetch,
    // a short one is fetched at once, not in two halves a round.
    align(64);
    L(l.body);
    for (int i = l.head + 1; i < code_.count; ++i) {
      emit(code_.ops[i]);
      if (code_.ops[i].kind == op_kind::go) break;  // every run ends in one
    }
  }
  void lay(outlet& e) {
    using namespace Xbyak::util;
    L(e.label);
    if (e.refund > 0) add(left, e.refund);
    at_ = e.at;
    for (int v = 0; v < variables; ++v) put_back(v);
    if (e.to) {
      jmp(*e.to, T_NEAR);
      return;
    }
    if (e.row == decoded) {
      push(rdi), push(rsi);
      sub(rsp, 8);  // the stack as a call wants it
      mov(edi, dword[rdi + offsetof(Machine, Ir)]);
      mov(rax, reinterpret_cast<std::uintptr_t>(&decode_from_loop));
      call(rax);
      add(rsp, 8);
      pop(rsi), pop(rdi);
    } else {
      mov(eax, e.row);
    }
    jmp(leave_, T_NEAR);
  }
  // The print trap's line, by a call that keeps the registers that hold values and that the
  // callee may change, with the stack as the call wants it.
  void print(const op& o) {
    using namespace Xbyak::util;
    value_into(eax, r0);
    bool kept[pool_size] = {};
    int n = 2;  // rdi and rsi
    for (int r = 0; r < pool_size; ++r) {
      kept[r] = !callee_saved[r] && used(r);
      if (kept[r]) ++n;
    }
    push(rdi), push(rsi);
    for (int r = 0; r < pool_size; ++r)
      if (kept[r]) push(pool[r].cvt64());
    if (n % 2 == 0) sub(rsp, 8);
    mov(edi, eax);
    mov(rax, reinterpret_cast<std::uintptr_t>(&print_from_loop));
    call(rax);
    if (n % 2 == 0) add(rsp, 8);
    for (int r = pool_size - 1; r >= 0; --r)
      if (kept[r]) pop(pool[r].cvt64());
    pop(rsi), pop(rdi);
    cmp(eax, 1);
    je(way_out(trap_state, o.a), T_NEAR);         // before the trap, nothing printed
    ja(way_out(run_has_ended, o.a - 1), T_NEAR);  // the trap's microstep has run
  }

  // The machine's registers stay in the record where an operation indexes them by rx.
  bool record_only(int v) const {
    return code_.indexes_by_rx && v >= r0 && v < r0 + register_count;
  }
  bool used(int r) const {
    for (const place& p : at_)
      if (p.reg == r) return true;
    return false;
  }
  // The index in memory of the word at Mar, into ecx.
  void word_address() {
    using namespace Xbyak::util;
    value_into(ecx, mar);
    and_(ecx, memory_words - 1);
  }
  void load_own_place(const Xbyak::Reg32& r, int v) {
    using namespace Xbyak::util;
    if (v == word_at_mar) {
      word_address();
      mov(r, dword[rdi + rcx * 4 + offsetof(Machine, M)]);
    } else {
      mov(r, dword[rdi + offset_of(v)]);
    }
  }
  // The value of `v` into `r` (eax or ecx), wherever it is.
  void value_into(const Xbyak::Reg32& r, int v) {
    const place& p = at_[v];
    if (p.constant) {
      mov(r, p.k);
    } else if (p.reg < 0) {
      load_own_place(r, v);
    } else if (p.k == 0) {
      mov(r, pool[p.reg]);
    } else {
      lea(r, ptr[pool[p.reg].cvt64() + p.k]);
    }
  }
  void put_back(int v) {
    using namespace Xbyak::util;
    if (at_[v].in_record()) return;
    const bool in_reg = at_[v].reg >= 0 && at_[v].k == 0;
    if (!in_reg) value_into(eax, v);
    const Xbyak::Reg32& value = in_reg ? pool[at_[v].reg] : eax;
    if (v == word_at_mar) {
      word_address();
      mov(dword[rdi + rcx * 4 + offsetof(Machine, M)], value);
    } else {
      mov(dword[rdi + offset_of(v)], value);
    }
    at_[v] = place{};
  }
  // A register of the pool that holds no value: a free one, else one whose values are put
  // back in their places (not `a` or `b`, which the operation reads).
  int fresh(int a = -1, int b = -1) {
    for (int r = 0; r < pool_size; ++r)
      if (!used(r)) return r;
    const int r = a != 0 && b != 0 ? 0 : a != 1 && b != 1 ? 1 : 2;
    for (int v = 0; v < variables; ++v)
      if (at_[v].reg == r) put_back(v);
    return r;
  }
  // `v` in a register or a constant, taken from its own place into one where it is there.
  place taken(int v, int avoid = -1) {
    if (!at_[v].in_record()) return at_[v];
    const int r = fresh(avoid);
    load_own_place(pool[r], v);
    const place p{static_cast<std::int8_t>(r), false, 0};
    if (!record_only(v)) at_[v] = p;
    return p;
  }
  void move(int to, int from) {
    using namespace Xbyak::util;
    if (record_only(to)) {
      value_into(eax, from);
      mov(dword[rdi + offset_of(to)], eax);
      return;
    }
    at_[to] = taken(from);
  }
  // T <- the register `r` plus `k`, in place: the values noted there are then k lower.
  void add_in_place(int r, std::int32_t k) {
    using namespace Xbyak::util;
    if (k != 0) add(pool[r], k);
    for (place& p : at_)
      if (p.reg == r) p.k = plus(p.k, -k);
    at_[t] = place{static_cast<std::int8_t>(r), false, 0};
  }
  // T <- a + k, or a - b + k: in place where it adds only a constant to a register.
  void alu(int a, int b, std::int32_t k, bool subtract) {
    using namespace Xbyak::util;
    const place x = taken(a);
    const place y = b < 0 ? place{-1, true, 0} : taken(b, x.reg);
    const std::int32_t yk = subtract ? plus(0, -y.k) : y.k;
    const std::int32_t c = plus(plus(x.k, yk), k);  // what the result adds to its registers
    if (y.constant && !x.constant) return add_in_place(x.reg, c);
    if (x.constant && !y.constant && !subtract) return add_in_place(y.reg, c);
    at_[t] = place{};
    const int r = fresh(x.reg, y.reg);
    if ((x.constant && y.constant) || (subtract && x.reg == y.reg)) {
      mov(pool[r], c);
    } else if (subtract) {  // x constant or in a register, y in another
      if (x.constant) {
        mov(pool[r], c);
      } else {
        mov(pool[r], pool[x.reg]);
        if (c != 0) add(pool[r], c);
      }
      sub(pool[r], pool[y.reg]);
    } else {
      lea(pool[r], ptr[pool[x.reg].cvt64() + pool[y.reg].cvt64() + c]);
    }
    at_[t] = place{static_cast<std::int8_t>(r), false, 0};
  }
  // Before a jump into a run: each register is brought to the value of T where T is there,
  // else of its first variable, so that a value counted up round a loop without the ALU
  // does not call for another layout each round.
  void settle() {
    for (int r = 0; r < pool_size; ++r) {
      int first = at_[t].reg == r ? t : -1;
      for (int v = 0; first < 0 && v < variables; ++v)
        if (at_[v].reg == r) first = v;
      if (first < 0 || at_[first].k == 0) continue;
      const std::int32_t k = at_[first].k;
      add(pool[r], k);
      for (place& p : at_)
        if (p.reg == r) p.k = plus(p.k, -k);
    }
  }

  // Z (T is 0) into `z` and S (T is negative) into `s`, from T in the record at `record_t`,
  // which the code has brought up to date when it leaves.
  void flags_from_t(const Xbyak::RegExp& record_t, const Xbyak::Reg32& z, const Xbyak::Reg32& s) {
    mov(s, dword[record_t]);
    xor_(z, z);
    test(s, s);
    sete(z.cvt8());
    shr(s, 31);
  }
  // Sets the processor's flags by T, which give Z and S.
  void test_t() {
    using namespace Xbyak::util;
    if (at_[t].reg >= 0 && at_[t].k == 0) {
      test(pool[at_[t].reg], pool[at_[t].reg]);
    } else {
      value_into(eax, t);
      test(eax, eax);
    }
  }
  // Goes to `target`, giving back the `refund` rows that leaving a run early skips. Into a
  // head of this code (every target within it is one) the two changes of the budget are one:
  // the head's test and subtraction for its run, less the rows given back, and the jump goes
  // to the head's body, past the padding that aligns it.
  void go_to(const op_target& target, int refund) {
    if (target.op < 0) {
      jmp(way_out(target.row, refund), T_NEAR);
      return;
    }
    settle();
    const op& head = code_.ops[target.op];
    Xbyak::Label& body = into(target.op);
    const int change = head.a - refund;
    if (change > 0) {  // one branch taken a round: into the body while the budget lasts
      sub(left, change);
      jae(body, T_NEAR);
      jmp(way_out(head.b, head.a), T_NEAR);  // short: the change and the rows skipped back
    } else {
      if (change < 0) add(left, -change);
      jmp(body, T_NEAR);
    }
  }
  // A branch on the processor's flags as test_t leaves them: Z is set where T is 0, S where
  // it is negative.
  void branch(t_test w, Xbyak::Label& to) {
    switch (w) {
      case t_test::never: break;
      case t_test::always: jmp(to, T_NEAR); break;
      case t_test::zero: jz(to, T_NEAR); break;
      case t_test::nonzero: jnz(to, T_NEAR); break;
      case t_test::negative: js(to, T_NEAR); break;
      case t_test::not_negative: jns(to, T_NEAR); break;
      case t_test::positive: jg(to, T_NEAR); break;
      case t_test::not_positive: jle(to, T_NEAR); break;
    }
  }
  // The jump of `o`, taken `taken`. Into a head of this code that tests the budget, the
  // budget is taken before the test, so that the jump itself goes round the loop: the head's
  // run less the rows that leaving early skips, given back when the jump is not taken. The
  // values are settled before the test, for the way on as well as the jump.
  void jump(const op& o, t_test taken) {
    if (o.to.op < 0) {
      test_t();
      branch(taken, way_out(o.to.row, o.b));
      return;
    }
    Xbyak::Label stay;
    settle();
    const int change = code_.ops[o.to.op].a - o.b;
    if (change <= 0) {
      test_t();
      branch(inverse(taken), stay);
      go_to(o.to, o.b);
      L(stay);
      return;
    }
    const op& head = code_.ops[o.to.op];
    Xbyak::Label& body = into(o.to.op);
    Xbyak::Label short_budget;
    sub(left, change);
    jb(short_budget, T_NEAR);
    test_t();
    branch(taken, body);
    add(left, change);
    jmp(stay, T_NEAR);
    L(short_budget);  // taken, the jump leaves before the head's row with the rows skipped
    add(left, change);
    test_t();
    branch(inverse(taken), stay);
    jmp(way_out(head.b, o.b), T_NEAR);
    L(stay);
  }

  void emit(const op& o) {
    using namespace Xbyak::util;
    const int regs = offsetof(Machine, R);
    switch (o.kind) {
      case op_kind::set_rx: at_[rx] = place{-1, true, o.a}; break;
      case op_kind::bus_from_reg: move(bus, r0 + o.a); break;
      case op_kind::bus_from_rx: {
        at_[bus] = place{};
        const int r = fresh();
        value_into(ecx, rx);
        mov(pool[r], dword[rdi + rcx * 4 + regs]);
        at_[bus] = place{static_cast<std::int8_t>(r), false, 0};
        break;
      }
      case op_kind::bus_from_const: at_[bus] = place{-1, true, o.a}; break;
      case op_kind::bus_from_pc: move(bus, pc); break;
      case op_kind::bus_from_mar: move(bus, mar); break;
      case op_kind::bus_from_mdr: move(bus, mdr); break;
      case op_kind::bus_from_t: move(bus, t); break;
      case op_kind::reg_from_bus: move(r0 + o.a, bus); break;
      case op_kind::rx_from_bus:
        value_into(ecx, rx);
        value_into(eax, bus);
        mov(dword[rdi + rcx * 4 + regs], eax);
        break;
      case op_kind::pc_from_bus: move(pc, bus); break;
      case op_kind::mar_from_bus: move(mar, bus); break;
      case op_kind::mdr_from_bus: move(mdr, bus); break;
      case op_kind::muxi1_from_reg: move(muxi1, r0 + o.a); break;
      case op_kind::p1_from_reg: move(p1, r0 + o.a); break;
      case op_kind::p2_from_muxi1: move(p2, muxi1); break;
      case op_kind::p2_from_bus: move(p2, bus); break;
      case op_kind::alu_pass: alu(p1, -1, 0, false); break;
      case op_kind::alu_add: alu(p1, p2, 0, false); break;
      case op_kind::alu_subtract: alu(p1, p2, 0, true); break;
      case op_kind::alu_increment: alu(p1, -1, 1, false); break;
      case op_kind::read:
        if (keeps_word_) {
          move(mdr, word_at_mar);
        } else {
          at_[mdr] = place{};
          const int r = fresh();
          word_address();
          mov(pool[r], dword[rdi + rcx * 4 + offsetof(Machine, M)]);
          at_[mdr] = place{static_cast<std::int8_t>(r), false, 0};
        }
        break;
      case op_kind::write:
        if (keeps_word_) {
          move(word_at_mar, mdr);
        } else {
          value_into(eax, mdr);
          word_address();
          mov(dword[rdi + rcx * 4 + offsetof(Machine, M)], eax);
        }
        break;
      case op_kind::ir_from_bus:
        value_into(eax, bus);
        mov(dword[rdi + offsetof(Machine, Ir)], eax);
        break;
      case op_kind::same_word:
        mov(eax, dword[rdi + offsetof(Machine, Ir)]);
        and_(eax, field_bits);
        cmp(eax, o.a);
        jne(way_out(decoded, o.b), T_NEAR);
        break;
      case op_kind::print_trap: print(o); break;
      case op_kind::count_pc:
        at_[pc] = taken(pc);
        if (at_[pc].constant || at_[pc].reg >= 0) at_[pc].k = plus(at_[pc].k, 1);
        break;
      case op_kind::head:  // where the code begins
        cmp(left, o.a);
        jb(way_out(o.b), T_NEAR);
        sub(left, o.a);
        break;
      case op_kind::jump_if_zero_clear:
      case op_kind::jump_if_zero_set:
      case op_kind::jump_if_sign_clear:
      case op_kind::jump_if_sign_set:
      case op_kind::jump_unless_cond: jump(o, taken_when(o)); break;
      case op_kind::go: go_to(o.to, 0); break;
    }
  }

  static constexpr int decoded = -2;  // a way out to the row that decode sends Ir to
  static constexpr int pool_size = 10;
  // Those the code saves on its way in come first: a call keeps them.
  static inline const Xbyak::Reg32 pool[pool_size] = {
      Xbyak::util::ebx, Xbyak::util::ebp, Xbyak::util::r12d, Xbyak::util::r13d, Xbyak::util::r14d,
      Xbyak::util::edx, Xbyak::util::r8d, Xbyak::util::r9d,  Xbyak::util::r10d, Xbyak::util::r11d};
  static constexpr bool callee_saved[pool_size] = {true, true, true, true, true};
  const Xbyak::Reg64 left = Xbyak::util::r15;
  const word_code& code_;
  bool keeps_word_ = false;
  places at_;                      // where each value is, at the point the code is laid to
  std::deque<layout_of> layouts_;  // each run as laid, in the order they are to be laid
  std::deque<outlet> outlets_;
  Xbyak::Label leave_;
};

// The code of a word, or none where no memory for code is to be had or none can be made
// executable: the microstep loop then runs it.
std::unique_ptr<loop_compiler> compiled(const word_code& code) {
  try {
    return std::make_unique<loop_compiler>(code);
  } catch (const Xbyak::Error&) {
    return nullptr;
  }
}

}  // namespace

#elif defined(__EMSCRIPTEN__)

namespace {

using loop_compiler = wasm_loop;
std::unique_ptr<loop_compiler> compiled(const word_code& code) {
  auto made = std::make_unique<loop_compiler>(code);
  return made->entry() ? std::move(made) : nullptr;  // none where the browser makes none
}

}  // namespace

#endif

#if MPSIM_LOOP_CODE

namespace {

// Whether two codes are the same, operation by operation.
bool same_code(const word_code& a, const std::vector<op>& b) {
  if (static_cast<std::size_t>(a.count) != b.size()) return false;
  for (int i = 0; i < a.count; ++i) {
    const op &x = a.ops[i], &y = b[static_cast<std::size_t>(i)];
    if (x.kind != y.kind || x.a != y.a || x.b != y.b || x.to.op != y.to.op || x.to.row != y.to.row)
      return false;
  }
  return true;
}

// This thread's compiled words for one control store: a table of words and rows with how
// often each was found, and the code of those that loop, shared by the words whose code is
// the same. Both are bounded. At the cap one code is dropped, the one least recently used;
// a word whose code has been dropped twice runs on in the microstep loop, so that more loops
// than the cap, taken in turn, are not compiled again at every look.
class loop_table {
 public:
  static constexpr int slots = 4096;  // at most half of them in use
  static constexpr int most_codes = most_compiled_loops;
  static constexpr int drops_before_never = 2;

  // A store decoded again keeps its code: the rows are compared, once per decoding. Other
  // stops make other code, and so does printing or not.
  static loop_table& of(const decoded_store& store, const bool* stop_rows, bool prints) {
    if (!mine_) mine_ = std::make_unique<loop_table>();
    loop_table& t = *mine_;
    bool stops[control_store_rows] = {};
    if (stop_rows) std::memcpy(stops, stop_rows, sizeof stops);
    const bool others = std::memcmp(t.stops_, stops, sizeof stops) != 0 || t.prints_ != prints;
    if (t.store_id_ != store.id || others) {
      t.store_id_ = store.id;
      if (std::memcmp(t.rows_, store.rows, sizeof t.rows_) != 0 || others) {
        std::memcpy(t.rows_, store.rows, sizeof t.rows_);
        std::memcpy(t.stops_, stops, sizeof stops);
        t.prints_ = prints;
        t.drop();
      }
    }
    return t;
  }

  static loop_table* mine() { return mine_.get(); }
  int codes() const { return codes_; }

  native_loop code_for(word ir, int row) {
    // Bits 31..16 of the word take no part in its code.
    slot* e =
        find(static_cast<std::uint32_t>(ir & field_bits) << 6 | static_cast<std::uint32_t>(row));
    if (e->code >= 0) {
      kept& c = code_[e->code];
      if (c.made == e->made) {
        c.used = ++looks_;
        return c.entry;
      }
      e->code = -1;  // dropped since
      if (++e->drops == drops_before_never) e->never = true;
    }
    if (e->never || ++e->sightings < 2) return nullptr;
    translate(rows_, stops_, prints_, ir, row, scratch_);
    if (scratch_.count == 0 || !scratch_.loops) {
      e->never = true;  // what does not loop runs as fast in the microstep loop
      return nullptr;
    }
    int k = 0;
    while (k < codes_ && !same_code(scratch_, code_[k].ops)) ++k;
    if (k == codes_ && !make(k = room())) {
      e->never = true;
      return nullptr;
    }
    e->code = static_cast<std::int16_t>(k), e->made = code_[k].made, e->sightings = 0;
    code_[k].used = ++looks_;
    return code_[k].entry;
  }

 private:
  struct slot {
    std::uint32_t key = 0;   // the word's bits 15..0 and the row; 0: empty
    std::uint32_t made = 0;  // the code's, when it was linked here
    std::int16_t code = -1;  // the place of its code, or -1
    std::uint8_t sightings = 0, drops = 0;
    bool never = false;
  };
  struct kept {
    std::unique_ptr<loop_compiler> code;
    native_loop entry = nullptr;
    std::vector<op> ops;     // what it was made from
    std::uint32_t made = 0;  // a number of its own, so that a slot sees that it was dropped
    std::uint64_t used = 0;  // at which look it was last found
  };

  // The place for a new code: a free one, else that of the code least recently used.
  int room() {
    if (codes_ < most_codes) return codes_++;
    int oldest = 0;
    for (int k = 1; k < most_codes; ++k)
      if (code_[k].used < code_[oldest].used) oldest = k;
    return oldest;
  }
  bool make(int k) {
    kept& c = code_[k];
    c.code = compiled(scratch_);
    c.made = ++made_;  // slots linked to what was here see it gone, compiled or not
    if (!c.code) {
      c.entry = nullptr;
      c.ops.clear();
      return false;
    }
    c.entry = c.code->entry();
    c.ops.assign(scratch_.ops, scratch_.ops + scratch_.count);
    return true;
  }

  slot* find(std::uint32_t key) {
    if (used_ >= slots / 2) forget_sightings();
    for (std::uint32_t i = key * 0x9E3779B9u >> 20;; i = (i + 1) % slots) {
      if (table_[i].key == key) return &table_[i];
      if (table_[i].key == 0) {
        table_[i].key = key;
        ++used_;
        return &table_[i];
      }
    }
  }
  // A full table keeps what it has learnt (the words with code, those that run on in the
  // microstep loop) while that fills no more than a quarter of it; the rest is found again.
  void forget_sightings() {
    static_assert(slots <= 1 << 12, "find's hash gives 12 bits");
    int learnt = 0;
    for (slot& e : table_) {
      const bool linked = e.code >= 0 && code_[e.code].made == e.made;
      if (!linked && !e.never) e = slot{};
      learnt += e.key != 0;
    }
    std::memcpy(old_, table_, sizeof table_);
    for (slot& e : table_) e = slot{};
    used_ = 0;
    if (learnt >= slots / 4) return;
    for (const slot& e : old_)
      if (e.key != 0) *find(e.key) = e;
  }
  void drop() {
    for (slot& e : table_) e = slot{};
    for (kept& c : code_) c = kept{};
    used_ = codes_ = 0;
  }

  static thread_local std::unique_ptr<loop_table> mine_;
  std::uint64_t store_id_ = 0;
  decoded_row rows_[control_store_rows] = {};
  bool stops_[control_store_rows] = {};
  bool prints_ = false;
  slot table_[slots], old_[slots];
  int used_ = 0;
  kept code_[most_codes];
  int codes_ = 0;
  std::uint32_t made_ = 0;
  std::uint64_t looks_ = 0;
  word_code scratch_;
};

thread_local std::unique_ptr<loop_table> loop_table::mine_;

}  // namespace

int compiled_loops() { return loop_table::mine() ? loop_table::mine()->codes() : 0; }

bool compiling_loops() {
  static const bool on = [] {
    const char* engine = std::getenv("MPSIM_ENGINE");
    return engine == nullptr || std::strcmp(engine, "interpreter") != 0;
  }();
  return on;
}

#if MPSIM_NATIVE
bool loops_print() { return true; }
#else
bool loops_print() { return false; }
#endif

native_loop loop_code(const decoded_store& store, word ir, int row, const bool* stop_rows,
                      Console* prints_to) {
#if MPSIM_NATIVE
  if (prints_to) console_of_run = prints_to;
#endif
  return loop_table::of(store, stop_rows, prints_to != nullptr).code_for(ir, row);
}

#else

bool compiling_loops() { return false; }
bool loops_print() { return false; }
native_loop loop_code(const decoded_store&, word, int, const bool*, Console*) { return nullptr; }
int compiled_loops() { return 0; }

#endif

}  // namespace mpsim
