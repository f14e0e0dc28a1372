// The benchmark runner. Besides the usual table it prints, at the end, one line for every family
// measured in pairs (see pairs.h), sorted by name:
//   <family> <A median> <B median> x<ratio> [<q1>–<q3>]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class PairReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so piped output stays plain.
  PairReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration || !r.counters.contains("ratio")) continue;
      std::string family = r.run_name.function_name;
      if (family.starts_with("BM_")) family.erase(0, 3);
      char line[256];
      std::snprintf(line, sizeof line, "%s %.1fus %.1fus x%.2f [%.2f–%.2f]", family.c_str(), value(r, "A_us"),
                    value(r, "B_us"), value(r, "ratio"), value(r, "q1"), value(r, "q3"));
      lines_[family] = line;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (lines_.empty()) return;
    std::printf(
        "\nIn pairs: A's and B's median time per call, the median of the per-pair ratios A/B and "
        "their interquartile range\n");
    for (const auto& [family, line] : lines_) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  static double value(const Run& r, const char* counter) { return r.counters.at(counter).value; }

  std::map<std::string, std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
