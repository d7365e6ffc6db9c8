// Typing into a text field: 1000 characters, each as a key down, a character and a key up
// event on a focused input field of a playing movie, applied through the action queue by the
// editor (view, formatting pass) and shown (the field's frame is drawn), against inserting
// the same characters straight into a view's document with one formatting pass each. The
// ratio is what the field, the editor and the queue add (goal: 2 or less).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "BenchMovieFile.h"
#include "RatioReporter.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextField.h"
#include "movieplayer/text/GmvTextFieldDef.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "swf/Fonts.h"
#include "swf/Movie.h"

namespace {

constexpr int kCharacters = 1000;
constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void StartKernel() {
    static std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
}

// Words of lower-case letters and spaces, so that the field wraps as it fills.
const std::u16string& Typed() {
    static const std::u16string text = [] {
        std::u16string t;
        const char* words[] = {"gate", "quest", "gold", "market", "dawn", "the", "of", "inventory"};
        for (unsigned k = 0; t.size() < kCharacters; k = k * 7 + 3) {
            for (const char* c = words[k % 8]; *c; ++c) t += char16_t(*c);
            t += u' ';
        }
        t.resize(kCharacters);
        return t;
    }();
    return text;
}

std::vector<uint8_t> MovieBytes() {
    swf::Movie m;
    m.frameRate = 12 << 8;
    swf::FontTag font;
    font.id = 1;
    font.version = 3;
    std::vector<uint16_t> codes = {' '};
    for (uint16_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);
    std::string error;
    swf::LoadFontFace(kFace, codes, font, error);
    m.Add(swf::DefineFont2(font));
    swf::EditTextTag e;
    e.id = 2;
    e.bounds = {0, 6000, 0, 8000};
    e.fontId = 1;
    e.multiline = e.wordWrap = true;
    m.Add(swf::DefineEditText(e));
    swf::PlaceTag place;
    place.depth = 1;
    place.characterId = 2;
    place.name = "field";
    m.Add(swf::PlaceObject2(place, 8));
    m.Add(swf::ShowFrameTag());
    std::vector<uint8_t> bytes;
    m.Build(bytes, error);
    return bytes;
}

const std::string& MoviePath() {
    static const std::string path = [] {
        const std::vector<uint8_t> bytes = MovieBytes();
        return WriteBenchMovie("qel_text_field_type_bench.swf", bytes);
    }();
    return path;
}

// The movie, loaded once for every run.
GmvMovieBinding* Binding() {
    static GCountedRef<GmvMovieBinding> binding = [] {
        StartKernel();
        auto opener = GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener);
        auto zlib = GCountedRef<GmvZlibState>::Adopt(new GmvZlibState);
        GmvLoader loader(opener.Get(), zlib.Get(), nullptr);
        return loader.LoadMovie(MoviePath().c_str(), 3);
    }();
    return binding.Get();
}

// A fresh movie root (one reference for the caller) with its placed field, or null after
// telling the benchmark why.
GmvMovieRoot* Play(benchmark::State& state, GmvTextField** field) {
    GmvMovieRoot* root = Binding() ? GmvMovieRoot::CreateInstance(Binding()) : nullptr;
    GmvCharacter* c = root && root->GetRoot() ? root->GetRoot()->GetDisplayList().GetCharacterAtDepth(1) : nullptr;
    *field = c && c->QueryObjectType() == GASObjectType_TextField ? static_cast<GmvTextField*>(c) : nullptr;
    if (*field) return root;
    state.SkipWithError("the movie did not load or placed no field");
    if (root) root->Release();
    return nullptr;
}

void BM_Type_project(benchmark::State& state) {
    const std::u16string& text = Typed();
    for (auto _ : state) {
        state.PauseTiming();
        GmvTextField* field = nullptr;
        GmvMovieRoot* root = Play(state, &field);
        if (!root) return;
        field->OnFocusChange(1, nullptr, 0);
        state.ResumeTiming();
        for (char16_t c : text) {
            GmvEventDesc down(GmvEvent_KeyDown), up(GmvEvent_KeyUp);
            down.keyCode = up.keyCode = uint16_t(c == u' ' ? 32 : c - u'a' + 'A');
            int handled = 0;
            field->HandleKeyEvent(down, &handled);
            field->HandleCharInput(c, down.keyCode);
            handled = 0;
            field->HandleKeyEvent(up, &handled);
            root->ExecuteActionQueue();
            field->GetView()->ForceFormat();
            root->DrawFrame();
        }
        state.PauseTiming();
        const bool typed = field->GetView()->GetLength() == size_t(kCharacters);
        root->Release();
        if (!typed) {
            state.SkipWithError("the field did not take every character");
            return;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_Type_bare(benchmark::State& state) {
    const std::u16string& text = Typed();
    for (auto _ : state) {
        state.PauseTiming();
        // The same view the field makes, with its formats, but driven directly.
        GmvTextField* field = nullptr;
        GmvMovieRoot* root = Play(state, &field);
        if (!root) return;
        auto view = GCountedRef<GmvTextView>::Adopt(new GmvTextView(root->GetFontResolver(), nullptr));
        view->GetDocument()->InitDefaultFormats();
        view->SetDefaultTextFormat(*field->GetView()->GetDocument()->GetDefaultCharFormat());
        view->SetDefaultParagraphFormat(*field->GetView()->GetDocument()->GetDefaultParaFormat());
        view->SetBounds(field->GetTextRect());
        view->SetMultiline(true);
        view->SetWordWrap();
        view->SetText(u"");
        state.ResumeTiming();
        for (size_t i = 0; i < text.size(); ++i) {
            view->GetDocument()->InsertString(&text[i], i, 1);
            view->ForceFormat();
        }
        state.PauseTiming();
        const bool inserted = view->GetLength() == size_t(kCharacters) && view->GetLinesCount() > 1;
        view.Clear();
        root->Release();
        if (!inserted) {
            state.SkipWithError("the view did not take every character");
            return;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

BENCHMARK(BM_Type_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type_bare)->Unit(benchmark::kMillisecond);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
