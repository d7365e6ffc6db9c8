// The world text. (1) Glyphs: 2,000 distinct Hangul syllables through
// QelUIFreeTypeNamePad::GetGlyph from a Korean ".ttx" (loaded, rendered, emboldened and
// outlined into the glyph cache), against FreeType's own load, render and embolden of the
// same glyphs on the same face in the same run; goal: at most 3 times (the outline counters
// are cleared only over the area a glyph uses). (2) A frame of 1001 name pads with a nick, a
// guild and an HP gauge, all cached, through AddPad and Render on the recording render
// system with call recording off, against a loop that sets the same textures and transforms
// and draws the same quads directly; goal: at most 2 times (a first figure; the pads carry
// no icon, since the benchmark has no interface textures). Prints "ratio glyphs/project" and
// "ratio pads/project".
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/FaceAlias.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"

namespace {

constexpr int kGlyphs = 2000;
constexpr int kPads = 1001;

std::vector<uint8_t> FontBytes() {
    std::ifstream in(plat::NativeFontFileOfFamily("NanumGothic"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The Korean ".ttx" in a temporary folder, as the game's data folder holds it.
const std::u16string& TtxPath() {
    static const std::u16string path = [] {
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "qel_world_text_bench.ttx";
        std::vector<uint8_t> bytes = FontBytes();
        QelUIFontMgr::ScrambleFontBytes(bytes);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return plat::Utf8ToUtf16(file.string()).value_or(u"");
    }();
    return path;
}

void GlyphsProject(benchmark::State& state) {
    QelUIFontMgr fonts;
    for (auto _ : state) {
        state.PauseTiming();
        auto pad = std::make_unique<QelUIFreeTypeNamePad>();
        if (!pad->Create(TtxPath(), 0, 0.5f, 0.2f, 1, 3)) {
            state.SkipWithError("the font does not load");
            return;
        }
        state.ResumeTiming();
        for (int i = 0; i < kGlyphs; ++i) benchmark::DoNotOptimize(pad->GetGlyph(char16_t(0xAC00 + i)));
        state.PauseTiming();
        pad.reset();
        state.ResumeTiming();
    }
}

void GlyphsBare(benchmark::State& state) {
    const std::vector<uint8_t> bytes = FontBytes();
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    for (auto _ : state) {
        state.PauseTiming();
        FT_Face face = nullptr;
        FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        FT_Set_Char_Size(face, 21 * 64, 21 * 64, 96, 96);
        state.ResumeTiming();
        for (int i = 0; i < kGlyphs; ++i) {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(0xAC00 + i)), FT_LOAD_DEFAULT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            FT_Bitmap_Embolden(library, &face->glyph->bitmap, 32, 12);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        state.PauseTiming();
        FT_Done_Face(face);
        state.ResumeTiming();
    }
    FT_Done_FreeType(library);
}

// The render device on a recording window with call recording off, a camera, 1001 nodes and
// the renderer with the Korean font.
struct PadStage {
    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    plat::TestClock clock{1000};
    enginerun::EngineWindow window{1024, 768};
    QelRender render;
    QelUIFontMgr fonts;
    QelSceneMgr scene{nullptr};
    QelFreeCamera camera{u"eye", nullptr};
    QelUIFreeTypeNamePad pad;
    std::vector<QelSceneNode*> nodes;
    PadStage() {
        render.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false, false);
        if (plat::d3d::RecordingDevice* device = system->LastDevice()) device->SetRecording(false);
        camera.SetPosition({0.0f, 0.0f, -100.0f});
        camera.SetLookAt({0.0f, 0.0f, 0.0f});
        pad.Create(TtxPath(), 0, 0.5f, 0.2f, 1, 3);
        for (int i = 0; i < kPads; ++i) {
            auto* node = new QelSceneNode(u"pad" + plat::Utf8ToUtf16(std::to_string(i)).value_or(u""), &scene);
            scene.GetRoot()->AddChild(node);
            node->SetPosition(float(i % 40) * 3.0f - 60.0f, float(i / 40) * 2.0f - 25.0f, 200.0f + float(i % 7));
            nodes.push_back(node);
        }
    }
    ~PadStage() { scene.ResetRoot(); }
    void Frame() {
        for (QelSceneNode* node : nodes)
            pad.AddPad(u"\uB8E8\uBC18", u"", 0xFFFFFF00, u"\uC0C8\uBCBD", 0xFFFFFFFF, u"", 0, u"", u"", u"", u"", u"",
                       false, 0.75f, node, &camera, 1.0f, 1.0f, 3.5f);
        pad.Render();
    }
};

void PadsProject(benchmark::State& state) {
    PadStage stage;
    stage.Frame();  // the textures are made in the first frame
    for (auto _ : state) stage.Frame();
}

void PadsBare(benchmark::State& state) {
    PadStage stage;
    stage.Frame();
    plat::d3d::Device* device = stage.render.GetDevice();
    const QelTextTexture nick = stage.pad.NickCache().begin()->second;
    const QelTextTexture guild = stage.pad.GuildCache().begin()->second;
    const QelTextTexture gauge = stage.pad.GaugeCache().begin()->second;
    QelOverlayQuad quad{};
    quad.Reset();
    quad.SetColour(0xFFFFFFFF);
    quad.SetRect(-5.0f, 5.0f, -2.0f, 2.0f);
    for (auto _ : state) {
        for (QelSceneNode* node : stage.nodes) {
            const plat::d3dx::Matrix world =
                QelOverlayMatrix(1.0f, 1.0f, 1.0f, QelBillboardOf(&stage.camera), node->GetWorldPos());
            for (const QelTextTexture* t : {&nick, &guild, &gauge}) QelDrawOverlayQuad(device, t->texture, world, quad);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (FontBytes().empty()) {
        std::fprintf(stderr, "world_text_bench: NanumGothic is not installed\n");
        return 1;
    }
    benchmark::RegisterBenchmark("glyphs/project", GlyphsProject)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("glyphs/bare", GlyphsBare)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pads/project", PadsProject)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pads/bare", PadsBare)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::temp_directory_path() / "qel_world_text_bench.ttx", ec);
    return 0;
}
