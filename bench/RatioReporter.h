#pragma once
// A console reporter that also prints, after the run, the time of each project path over
// the time of the bare library doing the same work ("ratio" lines), for benchmark pairs
// named <case>/project... and <case>/bare... that share the rest of their names. With
// repetitions each side counts with its best repetition: the machine's other work only ever
// adds time, so the fastest run is the one it disturbed least.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // A run that failed has no time worth a ratio; its error is printed above.
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
            const double t = r.GetAdjustedRealTime();
            auto [it, added] = times_.emplace(r.benchmark_name(), t);
            if (!added && t < it->second) it->second = t;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, t] : times_) {
            const size_t at = name.find("project");
            if (at == std::string::npos) continue;
            std::string bare = name;
            bare.replace(at, 7, "bare");
            auto it = times_.find(bare);
            if (it == times_.end() || it->second <= 0) continue;
            std::printf("ratio %-48s %6.2f\n", name.c_str(), t / it->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

// For a program of two benchmarks whose times the machine's other work moves a lot: they run
// interleaved in several repetitions (RunInterleaved), and this reporter prints after the run
// the ratio of the medians of the first to the second, as "LABEL (medians): RATIO" with
// `digits` decimals. A benchmark is named by its function and arguments ("Walk/2").
class MedianRatioReporter : public benchmark::ConsoleReporter {
public:
    MedianRatioReporter(std::string label, std::string first, std::string second, int digits)
        : label_(std::move(label)), first_(std::move(first)), second_(std::move(second)), digits_(digits) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[NameOf(r)] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto first = medians_.find(first_);
        const auto second = medians_.find(second_);
        if (first != medians_.end() && second != medians_.end() && second->second > 0)
            std::printf("%s (medians): %.*f\n", label_.c_str(), digits_, first->second / second->second);
    }

private:
    static std::string NameOf(const Run& r) {
        const benchmark::BenchmarkName& n = r.run_name;
        return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
    }
    std::string label_, first_, second_;
    int digits_;
    std::map<std::string, double> medians_;
};

// Runs the program's benchmarks with the reporter, in 9 repetitions interleaved at random
// (the command line may still change both).
inline void RunInterleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleaving});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

#define QEL_BENCHMARK_MAIN_WITH_RATIOS()                                   \
    int main(int argc, char** argv) {                                      \
        benchmark::Initialize(&argc, argv);                                \
        RatioReporter reporter;                                            \
        benchmark::RunSpecifiedBenchmarks(&reporter);                      \
        benchmark::Shutdown();                                             \
        return 0;                                                          \
    }

// The same, with the heap kept warm as in the running client: freed memory stays in the
// process and every thread allocates from one heap. Without it, on a virtual machine the
// pages the allocator gives back and touches again each round cost faults that dwarf the
// work measured.
#define QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()                         \
    int main(int argc, char** argv) {                                      \
        mallopt(M_TRIM_THRESHOLD, 256 << 20);                              \
        mallopt(M_MMAP_THRESHOLD, 64 << 20);                               \
        mallopt(M_ARENA_MAX, 1);                                           \
        benchmark::Initialize(&argc, argv);                                \
        RatioReporter reporter;                                            \
        benchmark::RunSpecifiedBenchmarks(&reporter);                      \
        benchmark::Shutdown();                                             \
        return 0;                                                          \
    }
