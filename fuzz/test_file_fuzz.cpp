// The test file reader on arbitrary bytes, and its cases run on the bundled instruction set
// within a small limit.
#include <algorithm>
#include <cstdio>

#include "microcode/assembler.hpp"
#include "testing/runner.hpp"
#include "text.hpp"

// Assembles the bundled microprogram once into a store that later inputs share, then parses the
// input, prepares its cases if the parse gave no error, and runs at most eight of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpsim;
  static const instruction_set isa = *load_instruction_set("", "fuzz");
  static const microprogram_under_test micro = [] {
    Source source("isa.mc", bundled_isa_source);
    Diagnostics d;
    const microprogram p = assemble_microcode(source, d);
    microprogram_under_test u;
    Machine m{};
    std::copy(&p.ms[0][0], &p.ms[0][0] + sizeof p.ms, &m.ms[0][0]);
    std::copy(&m.ms[0][0], &m.ms[0][0] + sizeof m.ms, &u.ms[0][0]);
    u.store = decode_control_store(m);
    return u;
  }();
  Source source("fuzz.t", text_of(data, size));
  Diagnostics d;
  test_file file = parse_test_file(source, d);
  if (!d.has_errors()) prepare_cases(file, isa, d);
  std::FILE* sink = std::fopen("/dev/null", "w");
  d.print(sink, source);
  std::fclose(sink);
  if (d.has_errors()) return 0;
  for (std::size_t i = 0; i < file.cases.size() && i < 8; ++i) {
    test_case& c = file.cases[i];
    // A smaller limit of the case's own stays: 200 stays 200, while 1000000 becomes 5000.
    c.limit = std::min<std::int64_t>(c.limit, 5000);
    // The index chooses the recording value: cases 0 to 7 take 0, 1, 2, 0, 1, 2, 0, 1.
    run_case(micro, c, static_cast<recording>(i % 3));
  }
  return 0;
}
