// MoLog line throughput against the bare C stream writing lines of the same bytes: the
// project path formats the message, stamps thread, date and time, takes the log's lock and
// flushes each line; the bare path writes a ready line and flushes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "common/log/MoLog.h"
#include "platform/fs/FileSystem.h"

namespace {

void Line_project(benchmark::State& state) {
    int i = 0;
    {
        MoLog log(u"molog_bench.log", u"", false, false);
        for (auto _ : state) log.Printf(u"[Bench::Line] value %d of the run", i++);
    }
    plat::DeleteFile(u"molog_bench.log");
    state.SetItemsProcessed(state.iterations());
}

void Line_bare(benchmark::State& state) {
    std::FILE* f = std::fopen("molog_bench_bare.log", "wb");
    const std::u16string line = u" (12345) 01/01/09 00:00:00.000  [Bench::Line] value 100 of the run\r\n";
    for (auto _ : state) {
        std::fwrite(line.data(), 2, line.size(), f);
        std::fflush(f);
    }
    std::fclose(f);
    std::remove("molog_bench_bare.log");
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Line_project)->Name("LogLine/project");
BENCHMARK(Line_bare)->Name("LogLine/bare");

QEL_BENCHMARK_MAIN_WITH_RATIOS()
