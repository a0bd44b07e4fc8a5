#include "control/wasm_loop.hpp"

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Compiles and instantiates a module that imports the running module's memory as env.memory,
// and puts its function "run" in the function table: its index there, or 0 where the browser
// refuses (no WebAssembly compiled at run time, a full table).
EM_JS(int, mpsim_instantiate_loop, (const std::uint8_t* bytes, int size), {
  try {
    const module = new WebAssembly.Module(HEAPU8.slice(bytes, bytes + size));
    const instance = new WebAssembly.Instance(module, {env : {memory : wasmMemory}});
    return addFunction(instance.exports.run, 'iii');
  } catch (e) {
    return 0;
  }
});
EM_JS(void, mpsim_remove_loop, (int index), { removeFunction(index); });

namespace mpsim {

namespace {

// The function's locals after its two parameters (the machine, the budget's address): the
// machine's registers and latches, which the code keeps in them, then what it needs itself.
// The flags are not among them: they are T's, set from it when the code leaves.
constexpr std::uint32_t first_var = 2;
enum local : std::uint32_t {
  machine = 0,
  budget_at = 1,
  pc = first_var + code_vars::pc,
  mar = first_var + code_vars::mar,
  mdr = first_var + code_vars::mdr,
  bus = first_var + code_vars::bus,
  p1 = first_var + code_vars::p1,
  p2 = first_var + code_vars::p2,
  t = first_var + code_vars::t,
  rx = first_var + code_vars::rx,
  muxi1 = first_var + code_vars::muxi1,
  r0 = first_var + code_vars::r0,
  next = first_var + code_vars::var_count,  // the run to go to (an i32)
  row,                                      // the microaddress where the code leaves (an i32)
  left,                                     // the budget (an i64)
  i32_locals = left - first_var,
};

std::uint32_t offset_of(std::uint32_t local) {
  return static_cast<std::uint32_t>(code_vars::offset_of(static_cast<int>(local - first_var)));
}

// The instructions used, by their codes.
enum code : std::uint8_t {
  unreachable = 0x00,
  block = 0x02,
  loop = 0x03,
  if_ = 0x04,
  end = 0x0b,
  br = 0x0c,
  br_table = 0x0e,
  return_ = 0x0f,
  local_get = 0x20,
  local_set = 0x21,
  i32_load = 0x28,
  i64_load = 0x29,
  i32_store = 0x36,
  i64_store = 0x37,
  i32_const = 0x41,
  i64_const = 0x42,
  i32_eqz = 0x45,
  i32_ne = 0x47,
  i32_lt_s = 0x48,
  i32_gt_s = 0x4a,
  i32_le_s = 0x4c,
  i32_ge_s = 0x4e,
  i64_lt_u = 0x54,
  i32_add = 0x6a,
  i32_sub = 0x6b,
  i32_and = 0x71,
  i32_or = 0x72,
  i32_shl = 0x74,
  i32_shr_u = 0x76,
  i64_add = 0x7c,
  i64_sub = 0x7d,
  empty = 0x40,
  type_i32 = 0x7f,
  type_i64 = 0x7e,
};

class bytes {
 public:
  void u8(std::uint8_t b) { out_.push_back(b); }
  void uleb(std::uint64_t v) {
    do {
      std::uint8_t b = v & 0x7f;
      v >>= 7;
      u8(v ? b | 0x80 : b);
    } while (v);
  }
  void sleb(std::int64_t v) {
    while (true) {
      const std::uint8_t b = v & 0x7f;
      v >>= 7;  // arithmetic: the sign stays
      const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
      u8(done ? b : b | 0x80);
      if (done) return;
    }
  }
  void name(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    uleb(n);
    for (std::size_t k = 0; k < n; ++k) u8(static_cast<std::uint8_t>(s[k]));
  }
  void append(const bytes& b) { out_.insert(out_.end(), b.out_.begin(), b.out_.end()); }
  // A section: its code, its size, its contents.
  void section(std::uint8_t id, const bytes& contents) {
    u8(id);
    uleb(contents.out_.size());
    append(contents);
  }
  const std::vector<std::uint8_t>& data() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

// The function's body. Each run (a head and the rows after it) is a case of a loop that goes
// to the run `next` names: jumps within the code set it and go round, leaving sets `row`.
class body : public bytes {
 public:
  explicit body(const word_code& code) : code_(code) {
    for (int i = 0; i < code.count; ++i) {
      if (code.ops[i].kind == op_kind::head) run_of_[i] = runs_++;
    }
    in_memory_ = code.indexes_by_rx;  // R[rx] reads the record, where the registers stay
    locals();
    refuse_unless_flags_are_ts();
    for (std::uint32_t v = pc; v < r0 + (in_memory_ ? 0 : register_count); ++v) {
      get(machine);
      load(i32_load, offset_of(v));
      set(v);
    }
    get(budget_at);
    load(i64_load, 0);
    set(left);
    u8(i32_const), sleb(0), set(next);  // the code begins at its first run
    u8(block), u8(empty);               // out
    u8(loop), u8(empty);                // the runs
    for (int k = runs_; k-- > 0;) u8(block), u8(empty);
    get(next);
    u8(br_table), uleb(static_cast<std::uint64_t>(runs_));
    for (int k = 0; k < runs_; ++k) uleb(static_cast<std::uint64_t>(k));
    uleb(0);
    run_ = 0;
    for (int i = 0; i < code.count; ++i) {
      if (code.ops[i].kind == op_kind::head) {
        u8(end);  // of the block that the table leaves for this run
        run_ = run_of_[i];
      }
      emit(code.ops[i]);
    }
    u8(unreachable);  // each run ends in a jump: none runs on into the next
    u8(end);          // the loop
    u8(end);          // out: the record brought up to date
    for (std::uint32_t v = pc; v < r0 + (in_memory_ ? 0 : register_count); ++v) {
      get(machine);
      get(v);
      store(i32_store, offset_of(v));
    }
    get(machine), get(t), u8(i32_eqz), store(i32_store, offsetof(Machine, Z));
    get(machine), get(t), u8(i32_const), sleb(31), u8(i32_shr_u);
    store(i32_store, offsetof(Machine, S));
    get(budget_at), get(left), store(i64_store, 0);
    get(row);
    u8(end);
  }

 private:
  void get(std::uint32_t v) { u8(local_get), uleb(v); }
  void set(std::uint32_t v) { u8(local_set), uleb(v); }
  void load(std::uint8_t op, std::uint32_t offset) {
    u8(op), uleb(op == i64_load ? 3 : 2), uleb(offset);
  }
  void store(std::uint8_t op, std::uint32_t offset) {
    u8(op), uleb(op == i64_store ? 3 : 2), uleb(offset);
  }
  void locals() {
    uleb(2);
    uleb(i32_locals), u8(type_i32);
    uleb(1), u8(type_i64);
  }
  // Flags that are not T's leave at once, before the first row's microstep.
  void refuse_unless_flags_are_ts() {
    get(machine), load(i32_load, offsetof(Machine, Z));
    get(machine), load(i32_load, offsetof(Machine, T)), u8(i32_eqz), u8(i32_ne);
    get(machine), load(i32_load, offsetof(Machine, S));
    get(machine), load(i32_load, offsetof(Machine, T)), u8(i32_const), sleb(31), u8(i32_shr_u);
    u8(i32_ne), u8(i32_or);
    u8(if_), u8(empty), u8(i32_const), sleb(code_.ops[0].b), u8(return_), u8(end);
  }

  // A register's value, and where one goes: a local, or the record where R[rx] is read.
  void get_register(int k) {
    if (!in_memory_) return get(r0 + static_cast<std::uint32_t>(k));
    get(machine), load(i32_load, offset_of(r0 + static_cast<std::uint32_t>(k)));
  }
  void move(std::uint32_t to, std::uint32_t from) { get(from), set(to); }

  // Branches to the loop's head or out, from within `depth_` blocks of the run's own.
  std::uint64_t to_runs() const {
    const int blocks = runs_ - 1 - run_ + depth_;
    return static_cast<std::uint64_t>(blocks);
  }
  std::uint64_t to_out() const { return to_runs() + 1; }
  // Goes to `target`, giving back the `refund` rows that leaving a run early skips.
  void go_to(const op_target& target, int refund) {
    if (refund > 0) get(left), u8(i64_const), sleb(refund), u8(i64_add), set(left);
    if (target.op < 0) {
      u8(i32_const), sleb(target.row), set(row);
      u8(br), uleb(to_out());
      return;
    }
    u8(i32_const), sleb(run_of_[target.op]), set(next);
    u8(br), uleb(to_runs());
  }
  // Whether T passes the test, on the stack.
  void test(t_test w) {
    if (w == t_test::never || w == t_test::always) {
      u8(i32_const), sleb(w == t_test::always);
      return;
    }
    get(t);
    switch (w) {
      case t_test::never:
      case t_test::always: break;
      case t_test::zero: u8(i32_eqz); break;
      case t_test::nonzero: u8(i32_const), sleb(0), u8(i32_ne); break;
      case t_test::negative: u8(i32_const), sleb(0), u8(i32_lt_s); break;
      case t_test::not_negative: u8(i32_const), sleb(0), u8(i32_ge_s); break;
      case t_test::positive: u8(i32_const), sleb(0), u8(i32_gt_s); break;
      case t_test::not_positive: u8(i32_const), sleb(0), u8(i32_le_s); break;
    }
  }
  // The address of R[rx], or of memory's word at Mar, on the stack; the record's offset of
  // the array goes with the load or store.
  void at_rx() { get(machine), get(rx), u8(i32_const), sleb(2), u8(i32_shl), u8(i32_add); }
  void at_mar() {
    get(machine), get(mar), u8(i32_const), sleb(memory_words - 1), u8(i32_and);
    u8(i32_const), sleb(2), u8(i32_shl), u8(i32_add);
  }
  void alu(std::uint8_t op, std::uint32_t with) { get(p1), get(with), u8(op), set(t); }

  void emit(const op& o) {
    const std::uint32_t registers = offsetof(Machine, R), memory = offsetof(Machine, M);
    const std::uint32_t reg = r0 + static_cast<std::uint32_t>(o.a);
    switch (o.kind) {
      case op_kind::set_rx: u8(i32_const), sleb(o.a), set(rx); break;
      case op_kind::bus_from_reg: get_register(o.a), set(bus); break;
      case op_kind::bus_from_rx: at_rx(), load(i32_load, registers), set(bus); break;
      case op_kind::bus_from_const: u8(i32_const), sleb(o.a), set(bus); break;
      case op_kind::bus_from_pc: move(bus, pc); break;
      case op_kind::bus_from_mar: move(bus, mar); break;
      case op_kind::bus_from_mdr: move(bus, mdr); break;
      case op_kind::bus_from_t: move(bus, t); break;
      case op_kind::reg_from_bus:
        if (in_memory_) {
          get(machine), get(bus), store(i32_store, offset_of(reg));
        } else {
          move(reg, bus);
        }
        break;
      case op_kind::rx_from_bus: at_rx(), get(bus), store(i32_store, registers); break;
      case op_kind::pc_from_bus: move(pc, bus); break;
      case op_kind::mar_from_bus: move(mar, bus); break;
      case op_kind::mdr_from_bus: move(mdr, bus); break;
      case op_kind::muxi1_from_reg: get_register(o.a), set(muxi1); break;
      case op_kind::p1_from_reg: get_register(o.a), set(p1); break;
      case op_kind::p2_from_muxi1: move(p2, muxi1); break;
      case op_kind::p2_from_bus: move(p2, bus); break;
      case op_kind::alu_pass: move(t, p1); break;
      case op_kind::alu_add: alu(i32_add, p2); break;
      case op_kind::alu_subtract: alu(i32_sub, p2); break;
      case op_kind::alu_increment: get(p1), u8(i32_const), sleb(1), u8(i32_add), set(t); break;
      case op_kind::read: at_mar(), load(i32_load, memory), set(mdr); break;
      case op_kind::write: at_mar(), get(mdr), store(i32_store, memory); break;
      case op_kind::count_pc: get(pc), u8(i32_const), sleb(1), u8(i32_add), set(pc); break;
      case op_kind::ir_from_bus:  // made only where loops print, which they do not here
      case op_kind::same_word:
      case op_kind::print_trap: break;
      case op_kind::head:  // the budget for the whole run, or out before its first row
        get(left), u8(i64_const), sleb(o.a), u8(i64_lt_u);
        u8(if_), u8(empty), ++depth_;
        u8(i32_const), sleb(o.b), set(row), u8(br), uleb(to_out());
        u8(end), --depth_;
        get(left), u8(i64_const), sleb(o.a), u8(i64_sub), set(left);
        break;
      case op_kind::jump_if_zero_clear:
      case op_kind::jump_if_zero_set:
      case op_kind::jump_if_sign_clear:
      case op_kind::jump_if_sign_set:
      case op_kind::jump_unless_cond:
        test(taken_when(o));
        u8(if_), u8(empty), ++depth_;
        go_to(o.to, o.b);
        u8(end), --depth_;
        break;
      case op_kind::go: go_to(o.to, 0); break;
    }
  }

  const word_code& code_;
  int run_of_[most_ops] = {};  // a head's run
  int runs_ = 0, run_ = 0, depth_ = 0;
  bool in_memory_ = false;
};

// The module: one type, the memory imported, one function exported as "run".
std::vector<std::uint8_t> module_of(const word_code& code) {
  bytes m;
  for (std::uint8_t b : {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00}) m.u8(b);
  bytes types;
  types.uleb(1);
  types.u8(0x60), types.uleb(2), types.u8(type_i32), types.u8(type_i32);
  types.uleb(1), types.u8(type_i32);
  m.section(1, types);
  bytes imports;
  imports.uleb(1), imports.name("env"), imports.name("memory"), imports.u8(0x02);
  imports.u8(0x00), imports.uleb(0);  // any size
  m.section(2, imports);
  bytes functions;
  functions.uleb(1), functions.uleb(0);
  m.section(3, functions);
  bytes exports;
  exports.uleb(1), exports.name("run"), exports.u8(0x00), exports.uleb(0);
  m.section(7, exports);
  const body b(code);
  bytes codes;
  codes.uleb(1), codes.uleb(b.data().size()), codes.append(b);
  m.section(10, codes);
  return m.data();
}

}  // namespace

wasm_loop::wasm_loop(const word_code& code) {
  const std::vector<std::uint8_t> module = module_of(code);
  index_ = mpsim_instantiate_loop(module.data(), static_cast<int>(module.size()));
  if (index_ != 0) entry_ = reinterpret_cast<native_loop>(static_cast<std::intptr_t>(index_));
}

wasm_loop::~wasm_loop() {
  if (index_ != 0) mpsim_remove_loop(index_);
}

}  // namespace mpsim
