// Parsing a style sheet: about 200 KB of CSS rules (tag, class and a:hover selectors with
// every property the player reads) parsed into a style table; and, in the same run, the same
// text only split into tokens. Reports MB/s and the time ratio (parse / tokens alone): what
// the rule parser and the style table add to reading the tokens.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/text/GmvCSSTokenizer.h"
#include "movieplayer/text/GmvTextStyleSheet.h"

namespace {

void StartKernel() {
    static std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
}

const std::u16string& Sample() {
    static const std::u16string css = [] {
        std::mt19937 rng(200);
        const char* const families[] = {"Arial", "\"Times New Roman\"", "Verdana, sans", "Tahoma"};
        const char* const aligns[] = {"left", "center", "right", "justify"};
        std::string text;
        for (int i = 0; text.size() < 200 * 1024; ++i) {
            const int kind = int(rng() % 3);
            if (kind == 0) text += "h" + std::to_string(i % 97);
            else if (kind == 1) text += ".style" + std::to_string(i % 1013);
            else text += "a:hover, p" + std::to_string(i % 31);
            text += " {\n  color: #" + std::to_string(100000 + rng() % 899999) + ";\n";
            text += "  font-family: " + std::string(families[rng() % 4]) + ";\n";
            text += "  font-size: " + std::to_string(8 + rng() % 30) + "px;\n";
            text += "  font-weight: bold; font-style: italic;\n";
            text += "  text-align: " + std::string(aligns[rng() % 4]) + ";\n";
            text += "  margin-left: " + std::to_string(rng() % 40) + "; letter-spacing: 1.5;\n";
            text += "  text-decoration: underline; display: block; kerning: true; text-indent: 4;\n}\n";
        }
        std::u16string wide(text.size() + 1, u'\0');
        wide.resize(GUtf8::DecodeBytes(wide.data(), text.data(), text.size()));
        return wide;
    }();
    return css;
}

void BM_CssParse_project(benchmark::State& state) {
    StartKernel();
    const std::u16string& css = Sample();
    for (auto _ : state) {
        GmvTextStyleSheet sheet;
        benchmark::DoNotOptimize(sheet.ParseWide(css.data(), css.size()));
        benchmark::DoNotOptimize(sheet.GetStyleCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size() * sizeof(char16_t)));
}

void BM_CssParse_bare(benchmark::State& state) {
    StartKernel();
    const std::u16string& css = Sample();
    for (auto _ : state) {
        GmvCSSTokenizer tokenizer(css.data(), css.size());
        size_t count = 0;
        while (tokenizer.Next().Kind != GmvCssToken::Kind_End) ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size() * sizeof(char16_t)));
}

}  // namespace

BENCHMARK(BM_CssParse_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CssParse_bare)->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
