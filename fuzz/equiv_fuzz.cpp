// The prover on pairs of microprograms: the bundled set, and a copy with the positions that
// the input names flipped. What it proves alike no random state tells apart in the simulator;
// where it finds a difference, its state gives one in the simulator too.
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "control/decode.hpp"
#include "equiv/prover.hpp"
#include "io/control_store_file.hpp"
#include "machine/state_names.hpp"
#include "program/instruction_set.hpp"

namespace {

using namespace mpsim;

const Machine& bundled() {
  static Machine m = [] {
    Machine loaded{};
    TextFile file(MPSIM_SOURCE_DIR "/examples/isa/mpgm.txt");
    if (readmpgm(loaded, file)) throw std::runtime_error("examples/isa/mpgm.txt");
    return loaded;
  }();
  return m;
}

// A state at row 0 whose word at M[Pc] is `ir`.
Machine state_for(std::mt19937& rnd, word ir) {
  Machine m{};
  std::uniform_int_distribution<word> any(INT32_MIN, INT32_MAX);
  for (word& r : m.R) r = any(rnd);
  for (word& w : m.M) w = any(rnd);
  m.Pc = static_cast<word>(rnd() % memory_words);
  m.M[m.Pc] = ir;
  m.Ir = any(rnd), m.Mar = any(rnd), m.Mdr = any(rnd), m.T = any(rnd);
  m.p1 = any(rnd), m.p2 = any(rnd), m.muxi1 = any(rnd), m.bus = any(rnd);
  m.Z = static_cast<word>(rnd() % 2), m.S = static_cast<word>(rnd() % 2);
  m.rx = static_cast<word>(rnd() % 8);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 16) return 0;
  static const instruction_set isa = *load_instruction_set("", "equiv_fuzz");
  static Machine other;
  other = bundled();
  for (std::size_t k = 0; k + 1 < size; k += 2) {
    char& c = other.ms[data[k] % control_store_rows][data[k + 1] % row_positions];
    c = c == '1' ? '0' : '1';
  }
  prover_options options;
  options.bound = 64;
  options.seconds = 2;
  std::mt19937 rnd(size);
  for (const slot_result& r : prove_equivalence(bundled().ms, other.ms, isa, options)) {
    if (r.result == verdict::differs) {
      // The counterexample's state, in the simulator.
      Machine start{};
      for (const auto& [name, value] : r.example->start) {
        if (auto place = parse_state_name(name)) place->in(start) = value;
      }
      if (concrete_outcome(bundled().ms, start) == concrete_outcome(other.ms, start)) {
        std::fprintf(stderr, "%s: the counterexample does not differ in the simulator\n",
                     r.slot().c_str());
        __builtin_trap();
      }
    } else if (r.result == verdict::equivalent && r.note.empty()) {
      for (int k = 0; k < 20; ++k) {
        const Machine start = state_for(rnd, r.word_in(static_cast<word>(rnd() & 0xffff)));
        if (concrete_outcome(bundled().ms, start) != concrete_outcome(other.ms, start)) {
          std::fprintf(stderr, "%s: proved alike, yet the simulator tells them apart\n",
                       r.slot().c_str());
          __builtin_trap();
        }
      }
    }
  }
  return 0;
}
