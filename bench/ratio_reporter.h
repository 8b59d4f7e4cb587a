// A console reporter that also prints, after all benchmarks have run, the ratio of each
// benchmark's time to the baseline measured in the same run.
#ifndef VEXA_BENCH_RATIO_REPORTER_H
#define VEXA_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Seconds in one unit of a benchmark's reported time.
inline double seconds_per(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        default: return 1.0;
    }
}

// A fresh directory under /tmp for a benchmark's files, named after `stem` and made unique; /tmp
// itself when none can be made.
inline std::string scratch_directory(const std::string& stem) {
    std::string name = "/tmp/" + stem + ".XXXXXX";
    return mkdtemp(&name[0]) ? name : std::string("/tmp");
}

// The command line of a comparison: the program's arguments, then interleaved repetitions in a
// random order (9 of them) unless the command line says otherwise, so that a burst of load on a
// shared machine falls on all sides alike. Ends with a null pointer; count gets the arguments.
inline std::vector<char*> interleaved_arguments(int argc, char** argv, int& count) {
    std::vector<char*> args(argv, argv + argc);
    bool interleaving = false, repetitions = false;
    for (int k = 1; k < argc; ++k) {
        interleaving |= std::string(argv[k]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
        repetitions |= std::string(argv[k]).rfind("--benchmark_repetitions", 0) == 0;
    }
    static char interleave_flag[] = "--benchmark_enable_random_interleaving=true";
    static char repeat_flag[] = "--benchmark_repetitions=9";
    if (!interleaving) args.push_back(interleave_flag);
    if (!repetitions) args.push_back(repeat_flag);
    count = (int)args.size();
    args.push_back(nullptr);
    return args;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Pairs of (benchmark name, baseline name); names as Google Benchmark prints them.
    void compare(const std::string& name, const std::string& baseline, const std::string& note = "") {
        pairs_.push_back({name, baseline, note});
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median (reported after the single runs) is the figure kept: a
        // burst of load on a shared machine moves it least.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                times_[run.run_name.str()] = run.GetAdjustedRealTime() * seconds_per(run.time_unit);
        }
    }

    // Prints "name: X ms vs baseline Y ms = ratio" for every pair whose two sides ran.
    void print_ratios() const {
        std::printf("\nRatios (time / baseline time, same run):\n");
        for (const Pair& p : pairs_) {
            const auto a = times_.find(p.name), b = times_.find(p.baseline);
            if (a == times_.end() || b == times_.end()) continue;
            std::printf("  %-48s %9.3f ms  vs %-40s %9.3f ms  ratio %.3f %s\n", p.name.c_str(), a->second * 1e3,
                        p.baseline.c_str(), b->second * 1e3, a->second / b->second, p.note.c_str());
        }
        std::fflush(stdout);
    }

    // Seconds per iteration of a named benchmark, or a negative value when it did not run.
    double seconds(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? -1.0 : it->second;
    }

  private:
    struct Pair {
        std::string name, baseline, note;
    };
    std::vector<Pair> pairs_;
    std::map<std::string, double> times_;
};

// The benchmark's name without the "/min_time:..." and "/real_time" suffixes added to it.
inline std::string strip_benchmark_suffixes(std::string name) {
    for (const char* suffix : {"/real_time", "/min_time:"}) {
        const std::size_t at = name.find(suffix);
        if (at != std::string::npos) name.resize(at);
    }
    return name;
}

// A console reporter that also keeps the real time per iteration of every benchmark, in
// milliseconds, by its name without suffixes: with repetitions the median of them (reported after
// the single runs), which a burst of load on a shared machine moves least.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median"))
                ms[strip_benchmark_suffixes(r.run_name.str())] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of one benchmark in milliseconds, or -1 when it did not run.
    double get(const std::string& name) const {
        const auto it = ms.find(name);
        return it == ms.end() ? -1.0 : it->second;
    }
};

#endif
