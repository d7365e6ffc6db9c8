// Reading and writing htmlText: about 1 MB of paragraphs mixing Latin and Hangul text with
// fonts, styles and links, read into a text document and written back; and, in the same
// run, libxml2's HTML parser reading the same bytes into its tree. Reports MB/s and the
// time ratio of the read (document / libxml2 tree).
//
// A movie's heap lives as long as the movie, and its other text keeps memory in use, so the
// read is timed in that steady state: one document read beforehand stays alive, and the
// heap does not hand its pages back to the system between reads (as malloc, under libxml2,
// does not either).
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <optional>
#include <random>
#include <string>

#include "RatioReporter.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/text/GmvStyledText.h"

namespace {

void StartKernel() {
    static std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
}

const std::string& Sample() {
    static const std::string html = [] {
        const char* latin[] = {"Welcome to the market", "Quest complete", "The gate opens at dawn", "HP", "Gold"};
        const char* hangul[] = {"안녕하세요", "퀘스트 완료", "성문이 열립니다", "체력", "골드"};
        const char* faces[] = {"Gulim", "Batang", "Arial"};
        const char* aligns[] = {"left", "center", "right"};
        std::mt19937 rng(11);
        std::string s;
        while (s.size() < (1u << 20)) {
            const unsigned k = rng();
            s += "<p align=\"";
            s += aligns[k % 3];
            s += "\"><font face=\"";
            s += faces[(k >> 2) % 3];
            s += "\" size=\"" + std::to_string(10 + (k >> 4) % 8) + "\" color=\"#336699\">";
            s += latin[(k >> 8) % 5];
            s += " ";
            s += hangul[(k >> 11) % 5];
            s += " <b>" + std::to_string(k % 1000) + "</b> &amp; <i>";
            s += hangul[(k >> 14) % 5];
            s += "</i> <a href=\"asfunction:Open,";
            s += std::to_string(k % 97);
            s += "\">";
            s += latin[(k >> 17) % 5];
            s += "</a></font></p>\n";
        }
        return s;
    }();
    return html;
}

void BM_HtmlRead_project(benchmark::State& state) {
    StartKernel();
    const std::string& html = Sample();
    GmvStyledText resident;
    resident.InitDefaultFormats();
    resident.ParseHtml(html.data(), html.size(), nullptr, true, false, nullptr);
    for (auto _ : state) {
        GmvStyledText doc;
        doc.InitDefaultFormats();
        doc.ParseHtml(html.data(), html.size(), nullptr, true, false, nullptr);
        benchmark::DoNotOptimize(doc.GetLength());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void BM_HtmlRead_bare(benchmark::State& state) {
    const std::string& html = Sample();
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void BM_HtmlWrite_project(benchmark::State& state) {
    StartKernel();
    const std::string& html = Sample();
    GmvStyledText doc;
    doc.InitDefaultFormats();
    doc.ParseHtml(html.data(), html.size(), nullptr, true, false, nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        GString out;
        doc.GetHtml(&out);
        bytes = out.GetSize();
        benchmark::DoNotOptimize(out.ToCStr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

BENCHMARK(BM_HtmlRead_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlRead_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlWrite_project)->Unit(benchmark::kMillisecond);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
