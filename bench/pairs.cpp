#include "pairs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace domus::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A sample lasts about this long, so a call of a few microseconds is not timed alone.
constexpr double kSampleSeconds = 500e-6;
// A family gets about this much time, within the bounds on the number of pairs.
constexpr double kBudgetSeconds = 3.0;
constexpr int kMinPairs = 30;
constexpr int kMaxPairs = 300;
constexpr int kWarmUpPairs = 3;

// Seconds per call over `calls` calls.
double timed(const std::function<void()>& f, int calls) {
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

// The q-quantile by linear interpolation between the closest ranks; v is sorted.
double quantile(const std::vector<double>& v, double q) {
  double at = q * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(at);
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return quantile(v, 0.5);
}

// Calls per sample: enough to last kSampleSeconds; the estimate is the quicker of three single calls.
int callsPerSample(const std::function<void()>& f) {
  double one = std::min({timed(f, 1), timed(f, 1), timed(f, 1)});
  return std::max(1, static_cast<int>(std::ceil(kSampleSeconds / std::max(one, 1e-9))));
}

}  // namespace

void pairs(benchmark::State& state, const std::function<void()>& a, const std::function<void()>& b) {
  const int callsA = callsPerSample(a), callsB = callsPerSample(b);
  for (int i = 0; i < kWarmUpPairs; ++i) timed(a, callsA), timed(b, callsB);
  const double pairSeconds = timed(a, callsA) * callsA + timed(b, callsB) * callsB;
  const int n = std::clamp(static_cast<int>(kBudgetSeconds / pairSeconds), kMinPairs, kMaxPairs);

  std::vector<double> timesA(n), timesB(n), ratios(n);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      if (i % 2 == 0) {
        timesA[i] = timed(a, callsA);
        timesB[i] = timed(b, callsB);
      } else {
        timesB[i] = timed(b, callsB);
        timesA[i] = timed(a, callsA);
      }
      ratios[i] = timesA[i] / timesB[i];
    }
    state.SetIterationTime(median(timesA));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["A_us"] = median(timesA) * 1e6;
  state.counters["B_us"] = median(timesB) * 1e6;
  state.counters["ratio"] = quantile(ratios, 0.5);
  state.counters["q1"] = quantile(ratios, 0.25);
  state.counters["q3"] = quantile(ratios, 0.75);
  state.counters["pairs"] = n;
}

void paired(benchmark::internal::Benchmark* family) {
  family->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace domus::bench
