// Seeded, bounded mutations of movies the SWF writer makes (placement bodies, clip
// actions, labels, nested sprites), each played for a fixed number of frames: no crash, no
// hang, nothing left behind.
#include <random>

#include "movieplayer/core/MovieCoreTestSupport.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

// Fixture that builds one looping movie and plays mutated copies of it. The test body releases the
// root and clears the binding and log after every round, so no round sees state from the one
// before.
class MovieCoreFuzzTest : public MovieCoreTest {
protected:
    // The main timeline has three frames. Frame one places sprite 3 at depth 2 with two clip
    // events, labels the frame "start" and counts passes in _root.n. Frame two moves depth 2 and
    // places sprite 2 at depth 5. Frame three removes depth 2 and jumps back to "start", so
    // playback keeps looping. Sprite 3 places sprite 2 and removes it again on its own second
    // frame.
    std::vector<swf::Tag> BaseTags() {
        swf::PlaceTag inner;
        inner.characterId = 2;
        inner.depth = 1;
        inner.name = "inner";
        inner.matrix = swf::Matrix::Translate(40, 40);
        swf::PlaceTag outer;
        outer.characterId = 3;
        outer.depth = 2;
        outer.name = "outer";
        outer.clipActions = swf::ClipActions{};
        swf::ClipEvent load;
        load.events = GmvEvent_Load | GmvEvent_EnterFrame;
        load.actions = Compile("this._x += 1; trace(this._name);");
        outer.clipActions->events.push_back(load);
        swf::ClipEvent key;
        key.events = GmvEvent_KeyPress | GmvEvent_Unload;
        key.keyCode = 13;
        key.actions = Compile("trace('k');");
        outer.clipActions->events.push_back(key);
        // The copy keeps the name but drops the character id and clip actions and sets move, so
        // the tag alters the object already at depth 2 instead of placing a new one.
        swf::PlaceTag moved = outer;
        moved.move = true;
        moved.characterId.reset();
        moved.clipActions.reset();
        moved.clipDepth = 3;
        swf::PlaceTag three;
        three.characterId = 2;
        three.depth = 5;
        three.blendMode = 3;
        three.name = "three";
        return {swf::DefineSprite(2, {swf::FrameLabel("_up"), swf::ShowFrameTag(), swf::ShowFrameTag()}),
                swf::DefineSprite(3, {swf::PlaceObject2(inner, 8), swf::ShowFrameTag(), swf::RemoveObject2(1),
                                      swf::ShowFrameTag()}),
                swf::PlaceObject2(outer, 8),
                swf::FrameLabel("start"),
                Script("if (_root.n == undefined) _root.n = 0; _root.n++;"),
                swf::ShowFrameTag(),
                swf::PlaceObject2(moved, 8),
                swf::PlaceObject3(three),
                swf::ShowFrameTag(),
                swf::RemoveObject2(2),
                Script("gotoAndPlay('start');"),
                swf::ShowFrameTag()};
    }
};

TEST_F(MovieCoreFuzzTest, MutatedMoviesPlayWithoutFaults) {
    // A fixed seed gives every run the same sequence of mutations, so a failing round can be
    // repeated.
    std::mt19937 rng(20261212);
    const std::vector<swf::Tag> base = BaseTags();
    // The tags whose bodies are mutated: sprites, placements, labels.
    std::vector<size_t> targets;
    for (size_t i = 0; i < base.size(); ++i) {
        const uint16_t code = base[i].code;
        // Tags are picked by their record code. Any tag whose code is not listed keeps its bytes
        // in every round.
        if (code == 39 || code == 26 || code == 70 || code == 43 || code == 28) targets.push_back(i);
    }
    // Without this guard, the modulo by targets.size() below would divide by zero.
    ASSERT_FALSE(targets.empty());
    bool played = false;
    for (int round = 0; round < 160; ++round) {
        // Each round mutates a fresh copy of the base, so mutations never build up across rounds,
        // and only one tag changes per round.
        std::vector<swf::Tag> tags = base;
        swf::Tag& tag = tags[targets[rng() % targets.size()]];
        switch (rng() % 3) {
        case 0:  // flip bytes
            for (int n = 0, count = 1 + int(rng() % 4); n < count && !tag.body.empty(); ++n)
                tag.body[rng() % tag.body.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:  // cut the body
            // rng() % size keeps between 0 and size - 1 bytes, so a cut body is always at least
            // one byte shorter.
            if (!tag.body.empty()) tag.body.resize(rng() % tag.body.size());
            break;
        default:  // random bytes over a stretch
            // Overwrites at most six consecutive bytes and stops at the body's end. An empty body
            // starts at 0, so the loop does not run.
            for (size_t at = tag.body.empty() ? 0 : rng() % tag.body.size(), n = 0; at < tag.body.size() && n < 6;
                 ++at, ++n)
                tag.body[at] = uint8_t(rng());
            break;
        }
        // A mutation the player refuses to load is skipped; only movies that load are played.
        if (!TryPlay(MovieOf(tags))) continue;
        played = true;
        for (int frame = 0; frame < 12; ++frame) Tick(1.0f / 12.0f, 1);
        root->Release();
        root = nullptr;
        binding.Clear();
        ClearLog();
    }
    // At least one of the 160 rounds has to load; otherwise the rounds only exercised load
    // failures.
    EXPECT_TRUE(played) << "some mutated movies still load and play";
}

}  // namespace
