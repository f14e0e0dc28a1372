// The benchmark runner. Besides the usual table it prints, for every family that has a
// "<Family>_RawSqlite" baseline, each sibling's time and its ratio to that baseline.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kBaselineSuffix = "_RawSqlite";

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so piped output stays plain.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      auto& t = seconds_[r.run_name.str()];
      double perCall = r.real_accumulated_time / static_cast<double>(r.iterations);
      if (r.run_type == Run::RT_Iteration) {
        t.sum += perCall;
        ++t.n;
      } else if (r.aggregate_name == "median") {
        t.median = perCall;  // with repetitions the median is the figure to compare
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, base] : seconds_) {
      auto cut = name.rfind(kBaselineSuffix);
      if (cut == std::string::npos || cut + std::string(kBaselineSuffix).size() != name.size()) continue;
      std::string family = name.substr(0, cut + 1);
      std::printf("\n%s vs raw sqlite3 (real time per call)\n", name.substr(0, cut).c_str());
      for (const auto& [other, t] : seconds_) {
        if (!other.starts_with(family)) continue;
        std::printf("  %-36s %10.1f us  x%.2f\n", other.c_str(), t.mean() * 1e6, t.mean() / base.mean());
      }
    }
    std::fflush(stdout);
  }

 private:
  struct Seconds {
    double sum = 0;
    int n = 0;
    double median = 0;
    double mean() const { return median > 0 ? median : sum / n; }
  };
  std::map<std::string, Seconds> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
