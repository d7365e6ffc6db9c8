// The word filter masking a chat line against a list of 2000 words, against the plain way of
// doing the same: upper-casing the line and searching it for every word in turn (which,
// unlike the filter, neither folds full-width letters nor steps over punctuation).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "common/filter/JlStringFilter.h"
#include "platform/text/CaseMapping.h"

namespace {

std::vector<std::u16string> Words() {
    std::mt19937 rng(99);
    std::vector<std::u16string> words;
    for (int i = 0; i < 2000; ++i) {
        std::u16string w;
        for (size_t n = 3 + rng() % 6; n > 0; --n) w += char16_t(u'A' + rng() % 26);
        words.push_back(w);
    }
    return words;
}

const std::u16string kLine =
    u"hello everyone, is anybody up for the dungeon run tonight? we need a healer and two more "
    u"damage dealers, bring potions and meet at the north gate after the castle siege ends!";

void Filter_project(benchmark::State& state) {
    JlStringFilter filter;
    for (const std::u16string& w : Words()) filter.AddWord(w);
    std::u16string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.Filter(kLine, out));
        benchmark::DoNotOptimize(out.data());
    }
}

void Filter_bare(benchmark::State& state) {
    const std::vector<std::u16string> words = Words();
    for (auto _ : state) {
        std::u16string out(kLine);
        const std::u16string upper = plat::ToUpperUnicode(kLine);
        bool masked = false;
        for (const std::u16string& w : words) {
            for (size_t at = upper.find(w); at != std::u16string::npos; at = upper.find(w, at + 1)) {
                out.replace(at, w.size(), w.size(), u'*');
                masked = true;
            }
        }
        benchmark::DoNotOptimize(masked);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(Filter_project)->Name("ChatLine/project");
BENCHMARK(Filter_bare)->Name("ChatLine/bare");

QEL_BENCHMARK_MAIN_WITH_RATIOS()
