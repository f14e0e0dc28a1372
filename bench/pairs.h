#pragma once
// Ratios that hold on a shared machine. The machine's speed changes from one second to the next, so
// two figures taken apart cannot be set against each other; pairs() times the two sides in turn
// instead, a sample of one side then a sample of the other, and gives the ratio of each pair. The
// figure is the median of those per-pair ratios, with its interquartile range, beside each side's
// median time per call. The runner (main.cpp) prints one line per family:
//   <family> <A median> <B median> x<ratio> [<q1>–<q3>]
//
// A family is one benchmark registered with Apply(bench::paired) whose body checks its answers and
// ends with one pairs() call:
//   void BM_ListHouses(benchmark::State& s) { ...; bench::pairs(s, [&] { methodCall(); }, [&] { rawRead(); }); }
//   BENCHMARK(BM_ListHouses)->Apply(bench::paired);
#include <benchmark/benchmark.h>

#include <functional>

namespace domus::bench {

// Times a against b pair by pair (A B, then B A, …, so neither side always goes first), each
// sample some calls long so that a fast call is timed over about half a millisecond. A few hundred
// pairs for a fast family, fewer (never under 30) where a pair takes long. Sets the counters the
// runner reads: A_us, B_us (medians per call), ratio, q1, q3 and pairs.
void pairs(benchmark::State& state, const std::function<void()>& a, const std::function<void()>& b);

// The registration a paired family needs: one run (pairs() does its own repetitions) timed by hand.
void paired(benchmark::internal::Benchmark* family);

}  // namespace domus::bench
