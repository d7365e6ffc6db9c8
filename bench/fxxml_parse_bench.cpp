// Parsing a generated effect definition text of about 4 MB into a document, against a plain
// tokenizer pass over the same UTF-16 text that only splits it at "<", ">", "=", "/",
// quotes and blanks (ratio goal: at most 4).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "RatioReporter.h"
#include "engine/fx/FxXMLDoc.h"

namespace {

const std::u16string& Text() {
    static const std::u16string text = [] {
        std::mt19937 rng(5);
        std::u16string t = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- generated effect definitions -->\n";
        t += u"<EffectList>\n";
        while (t.size() < 2'000'000) {
            const std::u16string n = std::u16string(1, char16_t(u'A' + rng() % 26)) + char16_t(u'0' + rng() % 10);
            t += u"  <EffectDefine Name=\"Effect" + n + u"\" Loop=\"1\" Life=2.5>\n";
            t += u"    <BoneFileName EffectName=\"Trail" + n + u"\" MeshNodeName=\"Bip01 R Hand\">sword" + n +
                 u".mbf</BoneFileName>\n";
            t += u"    <StartMeshFileList EffectName=\"불꽃\">\n";
            for (int i = 0; i < 4; ++i)
                t += u"      <Mesh File=\"fire_" + n + u".mmf\" Scale=\"1.5\" Note=\"&lt;lit&gt;\"/>\n";
            t += u"    </StartMeshFileList>\n  </EffectDefine>\n";
        }
        t += u"</EffectList>\n";
        return t;
    }();
    return text;
}

void Parse_project(benchmark::State& state) {
    const std::u16string& text = Text();
    for (auto _ : state) {
        FxXMLDoc doc;
        if (!doc.ParseText(text.c_str())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.GetFirstChild());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size() * 2));
}

// The pieces between the split characters, as views into the text (the one buffer is
// reused, as a tokenizer's caller would).
void Parse_bare(benchmark::State& state) {
    const std::u16string& text = Text();
    std::vector<std::u16string_view> tokens;
    tokens.reserve(text.size() / 4);
    for (auto _ : state) {
        tokens.clear();
        const char16_t* start = nullptr;
        for (const char16_t* p = text.c_str(); *p; ++p) {
            const char16_t c = *p;
            if (c <= 32 || c == u'<' || c == u'>' || c == u'=' || c == u'/' || c == u'"') {
                if (start) tokens.emplace_back(start, size_t(p - start));
                start = nullptr;
            } else if (!start) {
                start = p;
            }
        }
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size() * 2));
}

}  // namespace

BENCHMARK(Parse_project)->Name("FxXMLParse/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Parse_bare)->Name("FxXMLParse/bare")->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
