// Building the tooltip HTML of an 8 KB text dense with colour codes, line breaks and alignment
// codes (into the tooltip's 8192-character output), against copying the same text character
// by character into an output of the same capacity. Goal: the tooltip builder costs at most 6
// times the bare copy.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"
#include "common/string/MoString.h"
#include "game/gui/QelGuiToolTip.h"

namespace {

// About 8192 characters: words, colour codes, alignment codes, section marks and line breaks.
const MoString& Text() {
    static const MoString text = [] {
        const char16_t* pieces[] = {u"@RSword ",   u"of the ",  u"@GNorth;",  u"`Cdamage 120\n",
                                    u"  @Yspeed ", u"`Lfast ",  u"@Efine\n",  u"`Rweight 3 ",
                                    u"@2rare ",    u"@0text\n"};
        MoString t;
        for (size_t i = 0; t.size() < 8192 - 16; ++i) t += pieces[i % std::size(pieces)];
        return t;
    }();
    return text;
}

void Tooltip_project(benchmark::State& state) {
    QelGuiToolTip tooltip(nullptr);
    tooltip.Reset();
    tooltip.m_nKind = 1;
    tooltip.m_pHint = "$rclick_use";
    const MoString& text = Text();
    MoString html;
    html.reserve(QelGuiToolTip::kDefaultMaximum);
    for (auto _ : state) {
        tooltip.BuildHtml(text, html);
        benchmark::DoNotOptimize(html.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}

void Tooltip_bare(benchmark::State& state) {
    const MoString& text = Text();
    MoString out;
    out.reserve(QelGuiToolTip::kDefaultMaximum);
    for (auto _ : state) {
        out.clear();
        for (char16_t c : text)
            if (out.size() < QelGuiToolTip::kDefaultMaximum) out.push_back(c);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}

}  // namespace

BENCHMARK(Tooltip_project)->Name("GuiTooltip/project");
BENCHMARK(Tooltip_bare)->Name("GuiTooltip/bare");

QEL_BENCHMARK_MAIN_WITH_RATIOS()
