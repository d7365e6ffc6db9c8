// The UTF-16 printf engine against the C library's snprintf on the same numeric patterns.
// Each case times both in the same run and reports plat_ns, libc_ns and their ratio
// (plat / libc: below 1 means the engine is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/text/Format.h"

namespace {

// Each timed iteration runs 64 calls of each formatter, so the two clock reads per side are spread
// over many calls; i runs from 0 to 63 in both batches, so the arguments vary within a batch but
// match between sides.
constexpr int kBatch = 64;

using Clock = std::chrono::steady_clock;

// Both batches run back to back inside one benchmark iteration, so the engine and snprintf see the
// same warm state; the counters hold the mean nanoseconds per call over all iterations.
template <class Plat, class Libc>
void Compare(benchmark::State& state, Plat plat, Libc libc) {
    // Both buffers hold 256 units, the size each lambda passes to its formatter.
    char16_t wide[256];
    char narrow[256];
    double platNs = 0;
    double libcNs = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(plat(wide, i));
            // Makes the buffer write count as observable, so a call whose result is unused is not
            // dropped.
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(libc(narrow, i));
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        platNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        libcNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        calls += kBatch;
    }
    state.counters["plat_ns"] = platNs / double(calls);
    state.counters["libc_ns"] = libcNs / double(calls);
    // If libc time rounds to zero, the ratio is reported as 0 rather than divided by zero.
    state.counters["ratio"] = libcNs > 0 ? platNs / libcNs : 0;
}

void BM_Integers(benchmark::State& state) {
    Compare(
        state,
        [](char16_t* b, int i) { return plat::SnFormatW(b, 256, u"%d %u %x %5d", i, unsigned(i) * 7u, i * 13, -i); },
        [](char* b, int i) { return std::snprintf(b, 256, "%d %u %x %5d", i, unsigned(i) * 7u, i * 13, -i); });
}
BENCHMARK(BM_Integers);

void BM_Int64(benchmark::State& state) {
    Compare(
        state,
        [](char16_t* b, int i) {
            // %I64 is the 64-bit size prefix the engine takes where snprintf takes ll; for i = 63
            // the shift gives 63 << 40, well inside int64, and %016 pads the hex to 16 digits.
            return plat::SnFormatW(b, 256, u"%I64d|%I64u|%016I64x", INT64_MIN + i, UINT64_MAX - unsigned(i),
                                   int64_t(i) << 40);
        },
        [](char* b, int i) {
            return std::snprintf(b, 256, "%lld|%llu|%016llx", static_cast<long long>(INT64_MIN + i),
                                 static_cast<unsigned long long>(UINT64_MAX - unsigned(i)),
                                 static_cast<long long>(int64_t(i) << 40));
        });
}
BENCHMARK(BM_Int64);

void BM_LogLinePrefix(benchmark::State& state) {
    // The shape of every log line's time stamp.
    Compare(
        state,
        [](char16_t* b, int i) { return plat::SnFormatW(b, 256, u" (%d) %02d:%02d:%02d.%03d", 4711, i % 24, i % 60, 59 - i % 60, i); },
        [](char* b, int i) { return std::snprintf(b, 256, " (%d) %02d:%02d:%02d.%03d", 4711, i % 24, i % 60, 59 - i % 60, i); });
}
BENCHMARK(BM_LogLinePrefix);

// The %e case at i * 1e10 reaches large exponents, and %.14g on i * 0.1 prints almost every
// significant digit of the double.
void BM_Floats(benchmark::State& state) {
    Compare(
        state,
        [](char16_t* b, int i) { return plat::SnFormatW(b, 256, u"%f %.2f %e %.14g", i * 0.37, i / 3.0, i * 1e10, i * 0.1); },
        [](char* b, int i) { return std::snprintf(b, 256, "%f %.2f %e %.14g", i * 0.37, i / 3.0, i * 1e10, i * 0.1); });
}
BENCHMARK(BM_Floats);

}  // namespace

// The plain main is enough because the ratio is already computed as a counter in Compare.
BENCHMARK_MAIN();
