// GCC has no -fsanitize=fuzzer, and the libFuzzer it can link refuses the plain trace-pc hook that
// GCC emits. The build wraps that hook to this one, which feeds an 8-bit counter table that
// libFuzzer reads as its coverage; GCC's trace-cmp hooks go to libFuzzer unchanged.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

namespace {

constexpr size_t kCounters = size_t(1) << 18;
alignas(64) uint8_t counters[kCounters];
thread_local uintptr_t previous = 0;

struct Register {
  Register() { __sanitizer_cov_8bit_counters_init(counters, counters + kCounters); }
} registered;

}  // namespace

// Edges rather than blocks: the slot mixes this call site with the one before it.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void __wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uintptr_t here = (pc ^ (pc >> 17)) * 0x9E3779B97F4A7C15ull;
  counters[(here ^ previous) >> (64 - 18)]++;
  previous = here >> 1;
}

// GCC also reports floating-point comparisons, which libFuzzer has no hook for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
