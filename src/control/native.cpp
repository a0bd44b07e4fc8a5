#include "control/native.hpp"

#include <cstdlib>
#include <cstring>

#if MPSIM_NATIVE
#include <xbyak/xbyak.h>

#include <cstddef>
#include <iterator>
#elif defined(__EMSCRIPTEN__)
#include <utility>

#include "control/wasm_loop.hpp"
#endif
#if MPSIM_NATIVE || defined(__EMSCRIPTEN__)
#include <memory>
#include <vector>

#include "control/translation.hpp"
#define MPSIM_LOOP_CODE 1
#endif

namespace mpsim {

#if MPSIM_NATIVE

namespace {

using namespace code_vars;

// The variables an operation touches.
int uses_of(const op& o, int (&v)[5]) {
  switch (o.kind) {
    case op_kind::set_rx: v[0] = rx; return 1;
    case op_kind::bus_from_reg: v[0] = bus, v[1] = r0 + o.a; return 2;
    case op_kind::bus_from_rx: v[0] = bus, v[1] = rx; return 2;
    case op_kind::bus_from_const: v[0] = bus; return 1;
    case op_kind::bus_from_pc: v[0] = bus, v[1] = pc; return 2;
    case op_kind::bus_from_mar: v[0] = bus, v[1] = mar; return 2;
    case op_kind::bus_from_mdr: v[0] = bus, v[1] = mdr; return 2;
    case op_kind::bus_from_t: v[0] = bus, v[1] = t; return 2;
    case op_kind::reg_from_bus: v[0] = bus, v[1] = r0 + o.a; return 2;
    case op_kind::rx_from_bus: v[0] = bus, v[1] = rx; return 2;
    case op_kind::pc_from_bus: v[0] = bus, v[1] = pc; return 2;
    case op_kind::mar_from_bus: v[0] = bus, v[1] = mar; return 2;
    case op_kind::mdr_from_bus: v[0] = bus, v[1] = mdr; return 2;
    case op_kind::muxi1_from_reg: v[0] = muxi1, v[1] = r0 + o.a; return 2;
    case op_kind::p1_from_reg: v[0] = p1, v[1] = r0 + o.a; return 2;
    case op_kind::p2_from_muxi1: v[0] = p2, v[1] = muxi1; return 2;
    case op_kind::p2_from_bus: v[0] = p2, v[1] = bus; return 2;
    case op_kind::alu_pass:
    case op_kind::alu_increment: v[0] = p1, v[1] = t; return 2;
    case op_kind::alu_add:
    case op_kind::alu_subtract: v[0] = p1, v[1] = t, v[2] = p2; return 3;
    case op_kind::read:
    case op_kind::write: v[0] = mar, v[1] = mdr; return 2;
    case op_kind::count_pc: v[0] = pc; return 1;
    case op_kind::head:  // they move no value
    case op_kind::jump_if_zero_clear:
    case op_kind::jump_if_zero_set:
    case op_kind::jump_if_sign_clear:
    case op_kind::jump_if_sign_set:
    case op_kind::jump_unless_cond:
    case op_kind::go: return 0;
  }
  return 0;
}

// The code of one word, in memory of its own that is writable while it is written and
// executable, not writable, once it runs.
class loop_compiler : public Xbyak::CodeGenerator {
 public:
  static constexpr std::size_t room = 64 * 1024;  // the largest code of 34 rows laid twice

  explicit loop_compiler(const word_code& code) : CodeGenerator(room, Xbyak::DontSetProtectRWE) {
    using namespace Xbyak::util;
    allocate(code);
    const Xbyak::Reg64 saved[] = {rbx, rbp, r12, r13, r14, r15};
    for (const Xbyak::Reg64& r : saved) push(r);
    // Within the code the flags are always those of T, which only the ALU sets, with them.
    // Flags that are not (before the first ALU operation, or as a test sets them) leave the
    // run to the microstep loop at once.
    Xbyak::Label flags_of_t;
    flags_from_t(rdi + offsetof(Machine, T), ecx, edx);
    cmp(ecx, dword[rdi + offsetof(Machine, Z)]);
    jne(refuse_, T_NEAR);
    cmp(edx, dword[rdi + offsetof(Machine, S)]);
    je(flags_of_t, T_NEAR);
    L(refuse_);
    mov(eax, code.ops[0].b);  // the first row, whose microstep has not run
    for (int i = 5; i >= 0; --i) pop(saved[i]);
    ret();
    L(flags_of_t);
    for (int v = 0; v < var_count; ++v)
      if (reg_[v]) mov(*reg_[v], dword[rdi + offset_of(v)]);
    if (word_) {
      word_at_mar(eax);
      mov(*word_, dword[rdi + rax * 4 + offsetof(Machine, M)]);
    }
    mov(left, qword[rsi]);
    code_ = &code;
    forget_copies();
    at_.resize(static_cast<std::size_t>(code.count));
    for (int i = 0; i < code.count; ++i) {
      // A loop goes round from a head's body: begun on a line of the processor's code fetch,
      // a short one is fetched at once, not in two halves a round.
      if (i > 0 && code.ops[i - 1].kind == op_kind::head) align(64);
      L(at_[static_cast<std::size_t>(i)]);
      emit(code.ops[i]);
    }
    Xbyak::Label leave;
    for (int row = 0; row < trap_state + 2; ++row) {
      L(out_[row]);
      mov(eax, row);
      jmp(leave, T_NEAR);
    }
    L(leave);
    if (word_) {  // eax holds the microaddress
      word_at_mar(ecx);
      mov(dword[rdi + rcx * 4 + offsetof(Machine, M)], *word_);
    }
    for (int v = 0; v < var_count; ++v)
      if (reg_[v]) mov(dword[rdi + offset_of(v)], *reg_[v]);
    flags_from_t(rdi + offsetof(Machine, T), ecx, edx);
    mov(dword[rdi + offsetof(Machine, Z)], ecx);
    mov(dword[rdi + offsetof(Machine, S)], edx);
    mov(qword[rsi], left);
    for (int i = 5; i >= 0; --i) pop(saved[i]);
    ret();
    ready();
    setProtectModeRE();
  }

  native_loop entry() const { return getCode<native_loop>(); }

 private:
  // The variables used most get the processor's registers; the machine's registers stay in
  // the record where an operation indexes them by rx. Where no operation sets Mar, the code
  // reads and writes one word of memory only: it gets a register of its own too, taken from
  // memory on the way in and put back on the way out, so that a round that writes it and
  // reads it again does not wait for the write to reach memory.
  void allocate(const word_code& code) {
    using namespace Xbyak::util;
    static const Xbyak::Reg32 pool[] = {edx, r8d, r9d, r10d, r11d, ebx, ebp, r12d, r13d, r14d};
    int count[var_count] = {};
    bool sets_mar = false, uses_memory = false;
    for (int i = 0; i < code.count; ++i) {
      int v[5];
      for (int k = uses_of(code.ops[i], v); k-- > 0;) ++count[v[k]];
      sets_mar = sets_mar || code.ops[i].kind == op_kind::mar_from_bus;
      uses_memory =
          uses_memory || code.ops[i].kind == op_kind::read || code.ops[i].kind == op_kind::write;
    }
    std::size_t taken = 0;
    for (; taken < std::size(pool); ++taken) {
      int best = -1;
      for (int v = 0; v < var_count; ++v) {
        if (count[v] == 0 || reg_[v] || (v >= r0 && code.indexes_by_rx)) continue;
        if (best < 0 || count[v] > count[best]) best = v;
      }
      if (best < 0) break;
      reg_[best] = &pool[taken];
    }
    if (uses_memory && !sets_mar && taken < std::size(pool)) word_ = &pool[taken];
  }
  // The index in memory of the word at Mar, into `r`, from Mar's own place (on the way in
  // and out, where no copy is known).
  void word_at_mar(const Xbyak::Reg32& r) {
    if (reg_[mar]) {
      mov(r, *reg_[mar]);
    } else {
      mov(r, dword[rdi + offset_of(mar)]);
    }
    and_(r, memory_words - 1);
  }

  // Within a stretch of code that only its start enters, a variable that was last set from
  // another one is read from that one's register: a chain of transfers through the bus and
  // the latches is then one copy deep, not one copy a transfer.
  int source_of(int v) const { return same_[v] >= 0 ? same_[v] : v; }
  void forget_copies() {
    for (int& v : same_) v = -1;
  }
  void changed(int v) {
    same_[v] = -1;
    for (int& w : same_) w = w == v ? -1 : w;
  }

  void load(const Xbyak::Reg32& r, int v) {
    v = source_of(v);
    if (reg_[v]) {
      mov(r, *reg_[v]);
    } else {
      mov(r, dword[rdi + offset_of(v)]);
    }
  }
  void store(int v, const Xbyak::Reg32& r) {
    changed(v);
    if (reg_[v]) {
      mov(*reg_[v], r);
    } else {
      mov(dword[rdi + offset_of(v)], r);
    }
  }
  void store(int v, std::int32_t value) {
    changed(v);
    if (reg_[v]) {
      mov(*reg_[v], value);
    } else {
      mov(dword[rdi + offset_of(v)], value);
    }
  }
  void move(int to, int from) {
    from = source_of(from);
    if (reg_[to] && reg_[from]) {
      changed(to);
      if (to != from) mov(*reg_[to], *reg_[from]);
      same_[to] = from;
    } else {
      load(eax, from);
      store(to, eax);
    }
  }
  // Where an ALU operation leaves its result: T's register, else eax for T in the record.
  Xbyak::Reg32 result() const { return reg_[t] ? *reg_[t] : Xbyak::util::eax; }
  // T, once the result is in result(); the flags are T's.
  void set_t() {
    changed(t);
    if (!reg_[t]) mov(dword[rdi + offset_of(t)], Xbyak::util::eax);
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
    if (reg_[t]) {
      test(*reg_[t], *reg_[t]);
    } else {
      cmp(dword[rdi + offset_of(t)], 0);
    }
  }
  // Goes to `target`, giving back the `refund` rows that leaving a run early skips. Into a
  // head of this code (every target within it is one) the two changes of the budget are one:
  // the head's test and subtraction for its run, less the rows given back, and the jump goes
  // to the head's body, past the padding that aligns it.
  void go_to(const op_target& target, int refund) {
    if (target.op < 0) {
      if (refund > 0) add(left, refund);
      jmp(out_[target.row], T_NEAR);
      return;
    }
    const op& head = code_->ops[target.op];
    Xbyak::Label& body = at_[static_cast<std::size_t>(target.op) + 1];
    const int change = head.a - refund;
    if (change > 0) {  // one branch taken a round: into the body while the budget lasts
      sub(left, change);
      jae(body, T_NEAR);
      add(left, head.a);  // short: the change taken back, the rows skipped given back
      jmp(out_[head.b], T_NEAR);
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
  // run less the rows that leaving early skips, given back when the jump is not taken.
  void jump(const op& o, t_test taken) {
    Xbyak::Label stay;
    const int change = o.to.op >= 0 ? code_->ops[o.to.op].a - o.b : 0;
    if (change <= 0) {
      test_t();
      branch(inverse(taken), stay);
      go_to(o.to, o.b);
      L(stay);
      return;
    }
    const op& head = code_->ops[o.to.op];
    Xbyak::Label short_budget;
    sub(left, change);
    jb(short_budget, T_NEAR);
    test_t();
    branch(taken, at_[static_cast<std::size_t>(o.to.op) + 1]);
    add(left, change);
    jmp(stay, T_NEAR);
    L(short_budget);  // taken, the jump leaves before the head's row with the rows skipped
    add(left, change);
    test_t();
    branch(inverse(taken), stay);
    add(left, o.b);
    jmp(out_[head.b], T_NEAR);
    L(stay);
  }

  void emit(const op& o) {
    using namespace Xbyak::util;
    const int memory = offsetof(Machine, M), regs = offsetof(Machine, R);
    switch (o.kind) {
      case op_kind::set_rx: store(rx, o.a); break;
      case op_kind::bus_from_reg: move(bus, r0 + o.a); break;
      case op_kind::bus_from_rx:
        load(ecx, rx);
        mov(eax, dword[rdi + rcx * 4 + regs]);
        store(bus, eax);
        break;
      case op_kind::bus_from_const: store(bus, o.a); break;
      case op_kind::bus_from_pc: move(bus, pc); break;
      case op_kind::bus_from_mar: move(bus, mar); break;
      case op_kind::bus_from_mdr: move(bus, mdr); break;
      case op_kind::bus_from_t: move(bus, t); break;
      case op_kind::reg_from_bus: move(r0 + o.a, bus); break;
      case op_kind::rx_from_bus:
        load(ecx, rx);
        load(eax, bus);
        mov(dword[rdi + rcx * 4 + regs], eax);
        break;
      case op_kind::pc_from_bus: move(pc, bus); break;
      case op_kind::mar_from_bus: move(mar, bus); break;
      case op_kind::mdr_from_bus: move(mdr, bus); break;
      case op_kind::muxi1_from_reg: move(muxi1, r0 + o.a); break;
      case op_kind::p1_from_reg: move(p1, r0 + o.a); break;
      case op_kind::p2_from_muxi1: move(p2, muxi1); break;
      case op_kind::p2_from_bus: move(p2, bus); break;
      // The ALU's result goes straight into T's register where T has one: the chain from
      // a register through the ALU and back is then one operation and one copy long.
      case op_kind::alu_pass:
        load(result(), p1);
        set_t();
        break;
      case op_kind::alu_add:
        if (reg_[source_of(p1)] && reg_[source_of(p2)]) {
          lea(result(), ptr[reg_[source_of(p1)]->cvt64() + reg_[source_of(p2)]->cvt64()]);
        } else {
          load(eax, p1);
          load(ecx, p2);
          add(eax, ecx);
          if (result() != eax) mov(result(), eax);
        }
        set_t();
        break;
      case op_kind::alu_subtract:
        load(eax, p1);
        load(ecx, p2);
        sub(eax, ecx);
        if (result() != eax) mov(result(), eax);
        set_t();
        break;
      case op_kind::alu_increment:
        if (reg_[source_of(p1)]) {
          lea(result(), ptr[reg_[source_of(p1)]->cvt64() + 1]);
        } else {
          load(result(), p1);
          add(result(), 1);
        }
        set_t();
        break;
      case op_kind::read:
        if (word_) {
          store(mdr, *word_);
          break;
        }
        load(eax, mar);
        and_(eax, memory_words - 1);
        mov(eax, dword[rdi + rax * 4 + memory]);
        store(mdr, eax);
        break;
      case op_kind::write:
        if (word_) {
          load(*word_, mdr);
          break;
        }
        load(eax, mar);
        and_(eax, memory_words - 1);
        load(ecx, mdr);
        mov(dword[rdi + rax * 4 + memory], ecx);
        break;
      case op_kind::count_pc:
        load(eax, pc);
        add(eax, 1);
        store(pc, eax);
        break;
      case op_kind::head:  // where jumps come in
        forget_copies();
        cmp(left, o.a);
        jb(out_[o.b], T_NEAR);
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

  const Xbyak::Reg64 left = Xbyak::util::r15;
  Xbyak::Label refuse_;
  const Xbyak::Reg32* reg_[var_count] = {};
  const Xbyak::Reg32* word_ = nullptr;  // the word at Mar, where no operation sets Mar
  int same_[var_count];                 // the variable whose register holds the same value, or -1
  const word_code* code_ = nullptr;
  std::vector<Xbyak::Label> at_;      // each operation's place
  Xbyak::Label out_[trap_state + 2];  // leaving, before the microstep at each microaddress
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
  // stops make other code.
  static loop_table& of(const decoded_store& store, const bool* stop_rows) {
    if (!mine_) mine_ = std::make_unique<loop_table>();
    loop_table& t = *mine_;
    bool stops[control_store_rows] = {};
    if (stop_rows) std::memcpy(stops, stop_rows, sizeof stops);
    if (t.store_id_ != store.id || std::memcmp(t.stops_, stops, sizeof stops) != 0) {
      t.store_id_ = store.id;
      if (std::memcmp(t.rows_, store.rows, sizeof t.rows_) != 0 ||
          std::memcmp(t.stops_, stops, sizeof stops) != 0) {
        std::memcpy(t.rows_, store.rows, sizeof t.rows_);
        std::memcpy(t.stops_, stops, sizeof stops);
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
    translate(rows_, stops_, ir, row, scratch_);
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

native_loop loop_code(const decoded_store& store, word ir, int row, const bool* stop_rows) {
  return loop_table::of(store, stop_rows).code_for(ir, row);
}

#else

bool compiling_loops() { return false; }
native_loop loop_code(const decoded_store&, word, int, const bool*) { return nullptr; }
int compiled_loops() { return 0; }

#endif

}  // namespace mpsim
