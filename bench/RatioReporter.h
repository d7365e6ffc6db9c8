#pragma once
// A console reporter that also prints, after the run, the time of each project path over
// the time of the bare library doing the same work ("ratio" lines), for benchmark pairs
// named <case>/project... and <case>/bare... that share the rest of their names.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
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
