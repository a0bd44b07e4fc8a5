// The hand-written limit of each loop shape of bench/loops.py: the round's work written by
// hand in C++, the machine's values in locals, with the budget a run must keep (a test of the
// microsteps left each round), and each round's values kept by an empty asm statement so that
// the compiler cannot fold the rounds into one. Prints "NAME NS" per shape, or for the shape
// named: ns per microstep, the best of five timings of 100 M microsteps.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint64_t microsteps = 100'000'000;

// Runs `round` (false: the loop is left) for as many rounds of `steps` microsteps as the
// budget has room for; ns per microstep run.
template <class Round>
double ns_per_microstep(int steps, Round round) {
  double best = 1e9;
  for (int timing = 0; timing < 5; ++timing) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t rounds = microsteps / static_cast<std::uint64_t>(steps), left = rounds;
    while (left > 0 && round()) --left;
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / static_cast<double>((rounds - left) * steps));
  }
  return best;
}

// The value is kept in a register each round.
template <class T>
void keep(T& v) {
  asm volatile("" : "+r"(v));
}

}  // namespace

int main(int argc, char** argv) {
  auto wanted = [&](const char* name) { return argc < 2 || std::strcmp(argv[1], name) == 0; };
  std::int32_t r1 = INT32_MIN, r2 = 0;
  auto count = [&] {
    keep(++r1);
    return r1 != 0;
  };
  if (wanted("two-rows")) std::printf("two-rows %.4f\n", ns_per_microstep(2, count));
  r1 = INT32_MIN;
  if (wanted("jump-row")) std::printf("jump-row %.4f\n", ns_per_microstep(3, count));
  r1 = INT32_MIN;
  if (wanted("decode-back")) std::printf("decode-back %.4f\n", ns_per_microstep(3, count));
  r1 = INT32_MIN;
  if (wanted("straight"))
    std::printf("straight %.4f\n", ns_per_microstep(4, [&] {
                  keep(++r2);
                  keep(++r1);
                  return r1 != 0;
                }));
  r1 = INT32_MIN;
  if (wanted("middle-exit"))
    std::printf("middle-exit %.4f\n", ns_per_microstep(4, [&] {
                  keep(++r1);
                  if (r1 == 0) return false;
                  keep(++r2);
                  return true;
                }));
  static std::int32_t memory[1024];
  std::int32_t* word = memory + 200;
  *word = INT32_MIN;
  if (wanted("memory"))
    std::printf("memory %.4f\n", ns_per_microstep(5, [&] {
                  std::int32_t v = *word;
                  keep(v);
                  *word = ++v;
                  keep(word);
                  return v != 0;
                }));
  // A line "0\n" each round of three microsteps, into a buffer written out when full.
  static char buffer[1 << 16];
  std::FILE* null = std::fopen("/dev/null", "w");
  std::size_t used = 0;
  if (wanted("print-trap"))
    std::printf("print-trap %.4f\n", ns_per_microstep(3, [&] {
                  if (used + 16 > sizeof buffer) std::fwrite(buffer, 1, used, null), used = 0;
                  std::int32_t r0 = 0;
                  keep(r0);
                  char digits[12];
                  int n = 0;
                  std::uint32_t v = r0 < 0 ? 0u - static_cast<std::uint32_t>(r0) : r0;
                  do digits[n++] = static_cast<char>('0' + v % 10), v /= 10;
                  while (v != 0);
                  if (r0 < 0) buffer[used++] = '-';
                  while (n > 0) buffer[used++] = digits[--n];
                  buffer[used++] = '\n';
                  return true;
                }));
  std::fclose(null);
}
