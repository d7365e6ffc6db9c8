// Whole movie files, the kind the project's tools write (scripts, clips with clip actions,
// buttons, shapes, a text field, bitmaps, labels and exports; plain and compressed), cut
// short and with bits flipped, loaded and played for a few frames with mouse and key input:
// nothing crashes and no allocation passes a fixed bound.
#include <random>

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/support/MemoryBound.h"
#include "swf/Bitmaps.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

// No mutation of these movies may need more in one block: the script strings' cap is 16 MiB.
constexpr size_t kAllocationBound = size_t(64) << 20;

class MovieFileFuzzTest : public MovieCoreTest {
protected:
    std::vector<swf::Movie> Corpus() {
        swf::ShapeTag box;
        box.id = 1;
        box.bounds = {0, 2000, 0, 2000};
        box.shape.fills = {swf::FillStyle::Solid({200, 40, 40, 255})};
        box.shape.records = {swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt), swf::ShapeRecord::Move(0, 0),
                             swf::ShapeRecord::Line(2000, 0), swf::ShapeRecord::Line(0, 2000),
                             swf::ShapeRecord::Line(-2000, 0), swf::ShapeRecord::Line(0, -2000)};
        swf::ButtonTag button;
        button.id = 4;
        button.records = {swf::ButtonRecord{}};
        button.records[0].characterId = 1;
        swf::ButtonCondAction press;
        press.actions = Compile("trace('pressed'); _root.n++;");
        button.conditions = {press};
        swf::EditTextTag field;
        field.id = 5;
        field.bounds = {0, 4000, 0, 600};
        field.variableName = "typed";
        field.initialText = "hello";
        swf::LosslessBitmap bitmap;
        bitmap.id = 6;
        bitmap.width = 8;
        bitmap.height = 8;
        bitmap.pixels.assign(64, swf::Rgba{10, 20, 30, 255});
        swf::PlaceTag clip = PlaceAt(2, 3, "clip");
        clip.clipActions = swf::ClipActions{};
        swf::ClipEvent events;
        events.events = GmvEvent_Load | GmvEvent_EnterFrame | GmvEvent_MouseDown | GmvEvent_KeyDown;
        events.actions = Compile("this._x += 2; _root.count++; trace(this._name + _root.count);");
        clip.clipActions->events.push_back(events);
        swf::Movie scripted = MovieOf(
            {swf::DefineShape(box), swf::DefineSprite(3, {swf::PlaceObject2(PlaceAt(1, 1, "box"), 8),
                                                          swf::ShowFrameTag(), swf::ShowFrameTag()}),
             swf::DefineButton(button), swf::DefineEditText(field), swf::DefineBitsLossless(bitmap),
             swf::DefineBitsJpeg2(7, fixtures::MakeJpeg(fixtures::Gradient(16, 16), 80)),
             swf::ExportAssets({{3, "Clip"}}), swf::PlaceObject2(clip, 8),
             swf::PlaceObject2(PlaceAt(3, 4, "button"), 8), swf::PlaceObject2(PlaceAt(4, 5, "field"), 8),
             swf::FrameLabel("start"),
             Script("var s = 'x'; for (var i = 0; i < 8; i++) s += s; _root.n = 0;"
                    "var o = {a: [1, 2, {b: s}]}; trace(o.a.length);"
                    "attachMovie('Clip', 'made', 10); made._y = 30;"),
             swf::ShowFrameTag(),
             Assemble("Try \"e\" {\n  Push \"e\"\n  Throw\n} catch {\n"
                      "  Push \"caught \"\n  Push \"e\"\n  GetVariable\n  Add2\n  Trace\n}\n"),
             Script("if (_root.n > 3) gotoAndStop('start'); else gotoAndPlay(1);"),
             swf::ShowFrameTag()});
        swf::Movie compressed = scripted;
        compressed.signature = swf::Signature::CWS;
        return {scripted, compressed};
    }

    // Loads the file and plays a few frames with mouse and key input.
    void PlayMutated(const std::vector<uint8_t>& bytes) {
        const std::string path = "mutated" + std::to_string(++movieCount) + ".swf";
        opener->files[path] = bytes;
        binding = loader->LoadMovie(path.c_str(), 3);
        if (!binding) return;
        if (root) root->Release();
        root = GmvMovieRoot::CreateInstance(binding.Get(), false);
        if (!root) return;
        // A flipped jump may loop for ever: each mutation gets a small share of actions.
        if (root->globalScope) {
            root->globalScope->budget.actionsLimit = 20000;
            root->globalScope->budget.tickLimit = 50000;
        }
        const GmvInputEvent input[] = {PointerInput(GmvInputEvent::MouseMove, 20, 20),
                                       PointerInput(GmvInputEvent::MouseDown, 20, 20),
                                       PointerInput(GmvInputEvent::MouseUp, 20, 20),
                                       KeyInput(GmvInputEvent::KeyDown, 'A', 'a'), KeyInput(GmvInputEvent::KeyUp, 'A')};
        for (int frame = 0; frame < 5; ++frame) {
            root->DeliverEvent(input[frame]);
            Tick(1.0f / 12.0f);
        }
        root->Release();
        root = nullptr;
        binding.Clear();
    }
};

TEST_F(MovieFileFuzzTest, CutAndFlippedMoviesLoadOrFailWithinAFixedBound) {
    std::mt19937 rng(20270105);
    for (const swf::Movie& movie : Corpus()) {
        const std::vector<uint8_t> base = loadtest::Build(movie);
        ASSERT_GT(base.size(), 64u);
        PlayMutated(base);
        ASSERT_FALSE(log->Has(LogKind_Error, "GmvLoader read failed")) << log->All();
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> bytes = base;
            if (round % 3 == 0) {
                bytes.resize(8 + rng() % (bytes.size() - 8));
            } else {
                // Flips after the signature, mostly inside the tags; a compressed file's
                // flips land in the deflated stream too.
                for (int n = 0, count = 1 + int(rng() % 6); n < count; ++n)
                    bytes[4 + rng() % (bytes.size() - 4)] ^= uint8_t(1u << (rng() % 8));
            }
            memorybound::LargestAllocation largest;
            PlayMutated(bytes);
            EXPECT_LT(largest.Bytes(), kAllocationBound) << "round " << round;
            ClearLog();
        }
    }
}

}  // namespace
