// In-process benchmarks of the microstep loop and the trace line.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "control/boot.hpp"
#include "control/microstep.hpp"
#include "io/console.hpp"

namespace {

using namespace mpsim;

// A machine loaded from one of the workload directories, with a console to /dev/null.
struct Loaded {
  explicit Loaded(const char* workload) : null(std::fopen("/dev/null", "w")), out(null) {
    std::string dir = std::string(MPSIM_BENCH_DIR) + "/" + workload;
    if (boot(m, out, dir).error) std::abort();
  }
  ~Loaded() { std::fclose(null); }
  Machine m{};
  std::FILE* null;
  Console out;
};

// The counting loop of the microcode-heavy workload: two rows, no console output.
void BM_MicrostepLoop(benchmark::State& state) {
  static Loaded loaded("microcode-heavy");
  Machine& m = loaded.m;
  const decoded_store store = decode_control_store(m);
  run(m, store, loaded.out, 20);  // into the counting instruction
  const Machine counting = m;
  for (auto _ : state) {
    m = counting;
    run(m, store, loaded.out, static_cast<std::uint64_t>(state.range(0)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MicrostepLoop)->Arg(1'000'000);

// One trace line, formatted into the console's buffer.
void BM_TraceLine(benchmark::State& state) {
  static Loaded loaded("trace-heavy");
  Machine& m = loaded.m;
  m.Pc = 123, m.Ir = 0xe240, m.R[0] = 0, m.R[1] = -249999, m.R[2] = 17, m.R[7] = 1023, m.S = 1;
  for (auto _ : state) show(loaded.out, m);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceLine);

}  // namespace

BENCHMARK_MAIN();
