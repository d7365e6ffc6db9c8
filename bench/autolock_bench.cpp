// QelAutoLock against a plain std::mutex lock, alone and with two threads taking the same
// lock, each around the same small critical section.
#include <benchmark/benchmark.h>

#include <mutex>

#include "RatioReporter.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"

namespace {

QelThreadLock g_qelLock;
std::mutex g_mutex;
volatile uint64_t g_counter = 0;

void Lock_project(benchmark::State& state) {
    for (auto _ : state) {
        QelAutoLock guard(g_qelLock, __FILE__, __LINE__);
        g_counter = g_counter + 1;
    }
}

void Lock_bare(benchmark::State& state) {
    for (auto _ : state) {
        std::lock_guard guard(g_mutex);
        g_counter = g_counter + 1;
    }
}

}  // namespace

BENCHMARK(Lock_project)->Name("Uncontended/project");
BENCHMARK(Lock_bare)->Name("Uncontended/bare");
BENCHMARK(Lock_project)->Name("TwoThreads/project")->Threads(2)->UseRealTime();
BENCHMARK(Lock_bare)->Name("TwoThreads/bare")->Threads(2)->UseRealTime();

QEL_BENCHMARK_MAIN_WITH_RATIOS()
