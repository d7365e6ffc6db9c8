// The text field layout against a minimal greedy word wrapper over the same glyph advances:
// 200 paragraphs of 80 mixed Latin and Hangul characters at 12 pixels, wrapped at 300 pixels.
// Both report characters per second and RatioReporter prints the ratio (goal at most 4).
// BM_TypeOneChar reports, as "per_full", the cost of one character typed into paragraph 100
// (insert, formatting pass) over a full layout of the same text (goal at most 0.02).
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "RatioReporter.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParagraph.h"
#include "movieplayer/text/GmvTextView.h"

namespace {

constexpr const char* kFace = "NanumGothic";
constexpr float kSize = 12;
constexpr float kWidth = 300;

struct World {
    World() {
        if (!GSystem::IsInitialized()) kernel.emplace();
        provider = GCountedRef<GmvWin32FontProvider>::Adopt(new GmvWin32FontProvider(plat::GetDC(nullptr)));
        states = GCountedRef<GmvFontStates>::Adopt(new GmvFontStates);
        states->SetStates(nullptr, nullptr, provider.Get(), nullptr);
        resolver = GCountedRef<GmvFontResolver>::Adopt(new GmvFontResolver(nullptr, states.Get(), nullptr));
        font = GCountedRef<GmvFont>::Adopt(provider->CreateFont(kFace, 0));
        std::mt19937 rng(7);
        const char16_t* latin[] = {u"gate", u"quest", u"gold", u"market", u"dawn", u"the", u"of"};
        const char16_t* hangul[] = {u"안녕", u"퀘스트", u"성문이", u"골드", u"시장", u"새벽"};
        for (int p = 0; p < 200; ++p) {
            std::u16string para;
            while (para.size() < 80) {
                const unsigned k = rng();
                para += (k & 1) ? latin[k % 7] : hangul[k % 6];
                para += u' ';
            }
            para.resize(80);
            text += para;
            if (p + 1 < 200) text += u'\n';
        }
    }
    GCountedRef<GmvTextView> MakeView() const {
        auto view = GCountedRef<GmvTextView>::Adopt(new GmvTextView(resolver.Get(), nullptr));
        view->GetDocument()->InitDefaultFormats();
        GmvTextCharFormat f;
        f.SetFontName(kFace);
        f.SetFontSize(kSize);
        view->SetDefaultTextFormat(view->GetDocument()->GetDefaultCharFormat()->Merge(f));
        view->SetBounds({0, 0, kWidth * 20 + 80, 1000000});
        view->SetMultiline(true);
        view->SetWordWrap();
        view->SetText(text.c_str(), ptrdiff_t(text.size()));
        return view;
    }
    // A whole layout: a width change of one twip makes the view drop every line.
    static void Relayout(GmvTextView& view, bool odd) {
        view.SetBounds({0, 0, kWidth * 20 + 80 + (odd ? 1.0f : 0.0f), 1000000});
        view.ForceFormat();
    }

    std::optional<GSystem> kernel;
    GCountedRef<GmvWin32FontProvider> provider;
    GCountedRef<GmvFontStates> states;
    GCountedRef<GmvFontResolver> resolver;
    GCountedRef<GmvFont> font;
    std::u16string text;
};

World& TheWorld() {
    static World w;
    return w;
}

void BM_Layout_project(benchmark::State& state) {
    World& w = TheWorld();
    auto view = w.MakeView();
    bool odd = false;
    for (auto _ : state) {
        World::Relayout(*view, odd = !odd);
        benchmark::DoNotOptimize(view->GetLinesCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}

// Sums the advances a character at a time and breaks at the last space.
void BM_Layout_bare(benchmark::State& state) {
    World& w = TheWorld();
    const float scale = kSize * 20.0f / 1024.0f;
    const int32_t width = int32_t(kWidth * 20);
    for (auto _ : state) {
        size_t lines = 0;
        int32_t x = 0, xAtSpace = -1;
        for (char16_t c : w.text) {
            if (c == u'\n') {
                ++lines;
                x = 0;
                xAtSpace = -1;
                continue;
            }
            const int32_t advance = int32_t(w.font->GetAdvance(w.font->GetGlyphIndex(c)) * scale + 0.5f);
            if (c == u' ') xAtSpace = x + advance;
            x += advance;
            if (x > width) {
                ++lines;
                x = xAtSpace >= 0 ? x - xAtSpace : advance;
                xAtSpace = -1;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}

void BM_TypeOneChar(benchmark::State& state) {
    World& w = TheWorld();
    auto view = w.MakeView();
    view->ForceFormat();
    const size_t at = view->GetDocument()->GetParagraph(100)->GetStartIndex() + 40;
    using Clock = std::chrono::steady_clock;
    double typed = 0, full = 0;
    int64_t edits = 0, layouts = 0, rounds = 0;
    bool odd = false;
    for (auto _ : state) {
        auto t0 = Clock::now();
        view->ReplaceText(u"x", at, at, 1);
        view->ForceFormat();
        view->ReplaceText(u"", at, at + 1, 0);
        view->ForceFormat();
        auto t1 = Clock::now();
        typed += std::chrono::duration<double>(t1 - t0).count();
        edits += 2;
        // A full layout every sixteenth round, as the measure the typing is set against.
        if (++rounds % 16 == 0) {
            World::Relayout(*view, odd = !odd);
            full += std::chrono::duration<double>(Clock::now() - t1).count();
            ++layouts;
        }
    }
    if (layouts == 0) {
        const auto t = Clock::now();
        World::Relayout(*view, !odd);
        full = std::chrono::duration<double>(Clock::now() - t).count();
        layouts = 1;
    }
    state.counters["per_full"] = (typed / double(edits)) / (full / double(layouts));
}

BENCHMARK(BM_Layout_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeOneChar)->Unit(benchmark::kMicrosecond);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
