#pragma once
// The main of a benchmark program that sets our code against a peer: runs
// every benchmark as 5 repetitions in random interleaved order (the machine
// is shared and noisy), shows the medians, and then prints one line per
// pair: "ratio <ours> / <peer> = x" from the median real times. Command-line
// flags given to the program override the defaults.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

// peerScale multiplies the peer's time first (for pairs that do different
// amounts of work, e.g. sizes set against each other).
struct Pair {
  std::string ours;
  std::string peer;
  double peerScale = 1.0;
};

// A benchmark's name without the decorations of how it was run ("/real_time",
// "/iterations:N"), so that a pair may name it either way.
inline std::string PairName(std::string name) {
  const std::string realTime = "/real_time";
  const size_t at = name.find(realTime);
  if (at != std::string::npos) name.erase(at, realTime.size());
  const std::string iterations = "/iterations:";
  const size_t from = name.find(iterations);
  if (from != std::string::npos) {
    const size_t end = name.find_first_not_of("0123456789", from + iterations.size());
    name.erase(from, end == std::string::npos ? std::string::npos : end - from);
  }
  return name;
}

class Reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
      m_seconds[PairName(run.run_name.str())] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A pair whose times are missing says so: a ratio never goes silently.
  void PrintRatios(const std::vector<Pair>& pairs) const {
    if (pairs.empty()) return;
    std::printf("\nratios of median real times (lower is better for ours):\n");
    for (const Pair& pair : pairs) {
      auto ours = m_seconds.find(PairName(pair.ours));
      auto peer = m_seconds.find(PairName(pair.peer));
      if (ours == m_seconds.end() || peer == m_seconds.end() || peer->second <= 0.0) {
        std::printf("ratio %s / %s: no times (not run, failed or named otherwise)\n", pair.ours.c_str(),
                    pair.peer.c_str());
        continue;
      }
      const double ratio = ours->second / (peer->second * pair.peerScale);
      if (pair.peerScale != 1.0)
        std::printf("ratio %s / (%s x %g) = %.2f\n", pair.ours.c_str(), pair.peer.c_str(), pair.peerScale, ratio);
      else
        std::printf("ratio %s / %s = %.2f\n", pair.ours.c_str(), pair.peer.c_str(), ratio);
    }
    std::fflush(stdout);
  }

private:
  std::map<std::string, double> m_seconds;
};

// Google Benchmark's start with 5 interleaved repetitions reported as
// aggregates; false on arguments it does not know.
inline bool Initialize(int argc, char** argv) {
  std::vector<char*> args;
  args.push_back(argv[0]);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions);
  args.push_back(interleave);
  args.push_back(aggregates);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

inline int Run(int argc, char** argv, const std::vector<Pair>& pairs) {
  if (!Initialize(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio

// Defines main for a program whose pairs are listed as {"ours", "peer"}, ...
#define BENCH_RATIO_MAIN(...)                                        \
  int main(int argc, char** argv) {                                  \
    return benchratio::Run(argc, argv, std::vector<benchratio::Pair>{__VA_ARGS__}); \
  }
