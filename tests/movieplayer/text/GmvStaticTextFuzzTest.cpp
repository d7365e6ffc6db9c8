// Truncated and bit-flipped DefineText and DefineText2 bodies, placed and drawn and read
// through a snapshot: no crash, no read past the tag, nothing left behind.
#include <random>

#include "movieplayer/text/GASTextSnapshotObject.h"
#include "movieplayer/text/GmvTextSnapshot.h"
#include "movieplayer/text/LineDisplayTestSupport.h"
#include "movieplayer/text/StaticTextTestSupport.h"

namespace {

using namespace statictext;

class StaticTextFuzzTest : public StaticTextTest {
protected:
    // Two records of each kind a damaged body can turn into something else; wide bit fields
    // make flipped widths run far.
    static swf::Tag Body(int version, int glyphBits, int advanceBits) {
        swf::TextRecord a = Spell("Hello");
        a.fontId = kFontId;
        a.color = swf::Rgba{10, 20, 30, 40};
        a.xOffset = 20;
        a.yOffset = 300;
        swf::TextRecord b = Spell("ab");
        b.yOffset = 600;
        swf::TextTag t = Text(2, version, {a, b});
        t.glyphBits = glyphBits;
        t.advanceBits = advanceBits;
        return swf::DefineText(t);
    }
    // Plays the damaged text, draws it, and reads it through a snapshot of the root.
    void PlayDamaged(const swf::Tag& text) {
        ASSERT_TRUE(PlayTags({text, swf::PlaceObject2(Place(1, 2), 8)}));
        GmvSprite* clip = Root();
        ASSERT_TRUE(clip);
        displaytest::DisplayRig rig;
        GmvDisplayContext context(rig.spy, 0, 1.0f, displaytest::DisplayRig::Pixels(), nullptr);
        if (GmvStaticText* t = TextAt(1)) t->Display(&context);
        GmvTextSnapshot snapshot;
        if (GmvStaticText* t = TextAt(1)) snapshot.AddStaticText(t);
        const uint32_t n = snapshot.GetCount();
        snapshot.SetSelected(0, n + 3, true);
        (void)snapshot.GetSelectedText(true);
        (void)snapshot.GetText(0, n + 1, true);
        (void)snapshot.FindText(0, "lo", false);
        (void)snapshot.HitTestTextNearPos(100, 100, 1000);
        struct Count : GmvTextSnapshot::RunVisitor {
            void Visit(const GmvTextSnapshot::RunInfo&) override { ++runs; }
            int runs = 0;
        } count;
        snapshot.GetTextRunInfo(&count, 0, n + 5);
        if (GmvStaticText* t = TextAt(1)) t->Display(&context);
    }
};

TEST_F(StaticTextFuzzTest, TruncatedBodies) {
    for (int version : {1, 2}) {
        const swf::Tag whole = Body(version, -1, -1);
        for (size_t cut = 0; cut < whole.body.size(); ++cut) {
            SCOPED_TRACE(cut);
            swf::Tag t = whole;
            t.body.resize(cut);
            PlayDamaged(t);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(StaticTextFuzzTest, BitFlippedBodiesAndWideFields) {
    std::mt19937 rng(56);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int version = 1 + round % 2;
        // Every few rounds the widths are at their largest: 32 bits per index and advance.
        swf::Tag t = round % 5 == 0 ? Body(version, 32, 32) : Body(version, -1, -1);
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) t.body[rng() % t.body.size()] ^= uint8_t(1u << (rng() % 8));
        if (round % 7 == 0) t.body.resize(t.body.size() - 1 - rng() % 4);
        PlayDamaged(t);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
