// Seeded, bounded runs of damaged button bodies (the writer's knobs for sizes, offsets and
// terminators, and flipped or cut bytes) played under random event streams of every kind,
// pointer, key and position: no crash, no hang, nothing left behind.
#include <random>

#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

using namespace coretest;

// Fixture adding three generators, for button tags, body damage and input events; each draws only
// from the generator passed in, so the fixed seed in the test replays the same 300 rounds every
// run.
class ButtonFuzzTest : public MovieCoreTest {
protected:
    // Builds a button with zero to five records and zero to four condition actions; one record in
    // four names a random character id rather than one of the shapes 1 to 3, so some records point
    // at characters the movie never defines.
    swf::ButtonTag RandomButton(std::mt19937& rng) {
        swf::ButtonTag b;
        b.id = 10;
        // One button in four is written as version 1, the others as version 2.
        b.version = rng() % 4 == 0 ? 1 : 2;
        b.trackAsMenu = rng() % 2;
        for (int i = 0, n = int(rng() % 6); i < n; ++i) {
            swf::ButtonRecord r;
            r.characterId = uint16_t(rng() % 4 == 0 ? rng() : 1 + rng() % 3);
            r.depth = uint16_t(rng() % 4);
            r.states = uint8_t(rng() % 16);
            r.matrix = swf::Matrix::Translate(int32_t(rng() % 2000), int32_t(rng() % 2000));
            if (rng() % 4 == 0) r.blendMode = uint8_t(rng());
            if (rng() % 5 == 0) r.filters.push_back(swf::Filter::Blur(0x10000, 0x10000));
            b.records.push_back(r);
        }
        // One button in eight leaves its record list unterminated, so the reader runs into the
        // condition bytes where it expects another record.
        b.terminateRecords = rng() % 8 != 0;
        static const char* const kScripts[] = {"trace('x');", "_root.n++;", "getURL('FSCommand:c', 'a');",
                                               "this._x += 1;", "Selection.setFocus(b);"};
        for (int i = 0, n = int(rng() % 5); i < n; ++i) {
            swf::ButtonCondAction c;
            c.conditions = uint16_t(rng());
            c.actions = Compile(kScripts[rng() % 5]);
            // When set, the size is below 12 and is chosen without regard to the length of the
            // compiled actions.
            if (rng() % 5 == 0) c.size = uint16_t(rng() % 12);
            b.conditions.push_back(c);
        }
        // One button in six gets an action offset below 64 that has nothing to do with where the
        // actions really start.
        if (rng() % 6 == 0) b.actionOffset = uint16_t(rng() % 64);
        b.actions = Compile("trace('one');");
        return b;
    }
    // Damages the body of an already written tag; an empty body returns at once, because both
    // cases take a modulo by the body size.
    static void Damage(std::mt19937& rng, swf::Tag& tag) {
        if (tag.body.empty()) return;
        // Only cases 0 and 1 change bytes, so half the calls leave the body intact; with the
        // one-in-two call in the test, about a quarter of the buttons get altered bytes.
        switch (rng() % 4) {
        case 0:
            // Flips one to four single bits, each at a random offset; the same bit can be flipped
            // twice and so restored.
            for (int n = 0, count = 1 + int(rng() % 4); n < count; ++n)
                tag.body[rng() % tag.body.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        // The new length is at most size - 1, so the body always gets shorter and can become
        // empty.
        case 1: tag.body.resize(rng() % tag.body.size()); break;
        default: break;
        }
    }
    static GmvInputEvent RandomEvent(std::mt19937& rng) {
        GmvInputEvent e;
        // The first type is listed three times, so it is drawn 3 times in 12, a quarter of the
        // events.
        static const uint32_t kTypes[] = {1, 1, 1, 2, 3, 4, 5, 6, 8, 13, 14, 7};
        e.type = kTypes[rng() % 12];
        // The pointer index runs 0 to 4 while the test sets 1 to 4 pointers, so some events name a
        // pointer the root does not have.
        e.pointer = rng() % 5;
        e.button = rng() % 3 == 0 ? rng() % 20 : 0;
        // Coordinates run from -20 to 119, beyond both edges of the button area.
        e.x = float(int(rng() % 140) - 20);
        e.y = float(int(rng() % 140) - 20);
        static const uint32_t kKeys[] = {9, 13, 32, 37, 38, 39, 40, 65, 27, 8};
        // One key in four is any code below 300; the rest come from the fixed list.
        e.keyCode = rng() % 4 == 0 ? rng() % 300 : kKeys[rng() % 10];
        e.characterByte = uint8_t(rng());
        e.wideCharacter = rng() % 200;
        e.modifiers = uint8_t(rng());
        e.wheelDelta = float(int(rng() % 10) - 5);
        return e;
    }
};

TEST_F(ButtonFuzzTest, DamagedButtonsUnderRandomInput) {
    std::mt19937 rng(47);
    loadtest::LoadWatchdog watchdog;
    auto* commands = new CommandRecorder;
    bool played = false;
    for (int round = 0; round < 300; ++round) {
        // The watchdog is restarted with the round number, so a hang is reported against the round
        // that caused it.
        watchdog.Start("button round " + std::to_string(round));
        swf::Shape s;
        s.fills = {swf::FillStyle::Solid({90, 90, 90, 255})};
        s.records = shapetest::Square(0, 0, 800, 1);
        swf::Tag button = swf::DefineButton(RandomButton(rng));
        if (rng() % 2) Damage(rng, button);
        swf::PlaceTag place = PlaceAt(1, 10, "b");
        place.matrix = swf::Matrix::Translate(int32_t(rng() % 1000), int32_t(rng() % 1000));
        swf::PlaceTag second = PlaceAt(2, 10, "b2");
        // The second instance is scaled, and the movie carries a DefineScalingGrid for the
        // button's id 10.
        second.matrix = swf::Matrix::Scale(0x20000, 0x8000, 600, 200);
        swf::Movie m = MovieOf({shapetest::ShapeTag(1, 3, s, {0, 800, 0, 800}), shapetest::ShapeTag(2, 3, s),
                                shapetest::ShapeTag(3, 3, s), button, swf::DefineScalingGrid(10, {100, 700, 100, 700}),
                                swf::PlaceObject2(place, 8), swf::PlaceObject2(second, 8),
                                Script("b.onPress = function() { trace('p'); }; b2.tabIndex = 1;"),
                                swf::ShowFrameTag(), swf::ShowFrameTag()});
        m.stage = swf::Rect{0, 2000, 0, 2000};
        // A damaged body can keep the movie from playing; such rounds are skipped, and `played`
        // checks that at least one round got through.
        if (!TryPlay(m)) continue;
        played = true;
        root->AssignState(State_FSCommandHandler, commands);
        root->SetPointerCount(1 + rng() % 4);
        if (rng() % 3 == 0) Run("_global.gfxExtensions = true; Selection.alwaysEnableKeyboardPress = true;");
        for (int tick = 0; tick < 8; ++tick) {
            for (int i = 0, n = int(rng() % 12); i < n; ++i) root->DeliverEvent(RandomEvent(rng));
            if (rng() % 5 == 0) root->DeliverEvent(PointerInput(GmvInputEvent::SetFocus));
            Tick(1.0f / 24.0f, 1);
        }
        // A quarter of the rounds rewind before the release, so teardown is also run from a
        // rewound state.
        if (rng() % 4 == 0) root->Rewind();
        root->Release();
        // Root, binding and log are emptied so nothing from one round carries into the next.
        root = nullptr;
        binding.Clear();
        ClearLog();
    }
    // The recorder is released only after the loop, because each round's root was handed it.
    commands->Release();
    EXPECT_TRUE(played);
}

}  // namespace
