// The Color class: RGB and percent transforms on a character, the timeline losing control
// after a change, and the weak hold on the target.
#include "movieplayer/script/GASColorObject.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestSprite;

// Each test starts with a child "clip" of the root that holds its timeline control, so the tests
// can see that control being lost.
class ColorClassTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        clip = movie->Root()->AddChild("clip");
        clip->AssignTimelineControl(true);
    }
    TestSprite* clip = nullptr;
};

// M[c][0] is row c's multiplier and M[c][1] its offset, as the expected table shows. The alpha
// row, row 3, starts at 0.5 and 10.
TEST_F(ColorClassTest, SetRGBReplacesMultipliersAndKeepsAlpha) {
    GmvColorTransform start;
    start.M[3][0] = 0.5f;
    start.M[3][1] = 10;
    clip->SetColorTransform(start);
    RunScript("var c = new Color(clip); trace(c.getRGB()); c.setRGB(16744448); trace(c.getRGB());");
    // getRGB starts at 0 because all color offsets are zero. 16744448 is 0xFF8000, so setRGB gives
    // red offset 255, green 128 and blue 0 with zero multipliers, while the alpha row keeps 0.5
    // and 10.
    EXPECT_EQ(TraceText(), "0|16744448");
    const GmvColorTransform& t = clip->GetColorTransform();
    const float expected[4][2] = {{0, 255}, {0, 128}, {0, 0}, {0.5f, 10}};
    for (int c = 0; c < 4; ++c)
        for (int p = 0; p < 2; ++p) EXPECT_EQ(t.M[c][p], expected[c][p]) << c << " " << p;
    // Any set takes color control away from the timeline.
    EXPECT_FALSE(clip->QueryTimelineControl());
}

// Values are percents, so ra 50 becomes multiplier 0.5. Fields left out of the object keep their
// current value, so ra stays 50 after the second set, and a number or no argument changes nothing.
TEST_F(ColorClassTest, TransformsInPercent) {
    RunScript(R"(
        var c = new Color('clip');
        c.setTransform({ra: 50});
        var t = c.getTransform();
        trace(t.ra + ' ' + t.ga + ' ' + t.ba + ' ' + t.aa + ' ' + t.rb + ' ' + t.gb + ' ' + t.bb + ' ' + t.ab);
        c.setTransform({bb: -20, ab: 30, aa: 25});
        t = c.getTransform();
        trace(t.ra + ' ' + t.bb + ' ' + t.ab + ' ' + t.aa);
        c.setTransform(5);
        c.setTransform();
        trace(c.getTransform().ra);
    )");
    EXPECT_EQ(TraceText(), "50 100 100 100 0 0 0 0|50 -20 30 25|50");
    EXPECT_FLOAT_EQ(clip->GetColorTransform().M[0][0], 0.5f);
    EXPECT_FALSE(clip->QueryTimelineControl());
}

// A Color with no target, with a path that names nothing, or with a number gives undefined from
// its methods, and the number also logs an error. Called without new, Color still gives an object.
TEST_F(ColorClassTest, WithoutALiveTargetNothingHappens) {
    RunScript(R"(
        var none = new Color();
        none.setRGB(255);
        trace(none.getRGB());
        var missing = Color('nothing');
        trace(typeof missing);
        trace(missing.getRGB());
        var bad = new Color(12);
        trace(bad.getTransform());
        _global.held = new Color(clip);
    )");
    EXPECT_EQ(TraceText(), "undefined|object|undefined|undefined");
    EXPECT_TRUE(Logged(32, "Invalid movie clip path; neither string nor object"));
    // Once the clip unloads, the held Color no longer reaches it: getters give undefined, setters
    // leave the blue offset at 0, and the timeline keeps control.
    clip->FireUnloadEvent();
    ClearLog();
    RunScript("held.setRGB(255); trace(held.getRGB()); trace(held.getTransform()); held.setTransform({ra: 1});");
    EXPECT_EQ(TraceText(), "undefined|undefined");
    EXPECT_EQ(clip->GetColorTransform().M[2][1], 0.0f);
    EXPECT_TRUE(clip->QueryTimelineControl());
}

// A Color method called on a plain object logs an error and gives undefined.
TEST_F(ColorClassTest, MethodsOnOtherThisObjectsAreRefused) {
    RunScript("var o = {f: Color.prototype.getRGB}; trace(o.f());");
    EXPECT_EQ(TraceText(), "undefined");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of Color class."));
}

}  // namespace
