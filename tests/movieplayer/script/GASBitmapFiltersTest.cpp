// The filter classes: conversions of their computed members, constructors, clone, the
// unsupported-property warnings and the records characters read.
#include "movieplayer/script/GASBitmapFilters.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

constexpr const char* kFilterImports = "var F = flash.filters;\n";

class BitmapFiltersTest : public InterpreterTest {
protected:
    // Prepends the alias so scripts can write F.BlurFilter and the like.
    void Run(const std::string& source) { RunScript(kFilterImports + source); }
};

TEST_F(BitmapFiltersTest, BlurAndStrengthAreSixteenthsSaturatingAt255) {
    Run(R"(
        var b = new F.BlurFilter();
        trace(b.blurX + ' ' + b.blurY);
        var values = [5.03, 20, -1, 0, 15.9375, 0.03, NaN];
        for (var i = 0; i < values.length; i++) { b.blurX = values[i]; trace(b.blurX); }
        var g = new F.GlowFilter();
        g.strength = 300;
        trace(g.strength);
    )");
    // Blur is stored in sixteenths and rounded up: 5.03 × 16 = 80.48 becomes 81, which reads back
    // as 5.0625. 20 and strength 300 saturate at 255/16 = 15.9375. The trace shows that -1 and NaN
    // also read 15.9375, while 0 stays 0.
    EXPECT_EQ(TraceText(), "4 4|5.0625|15.9375|15.9375|0|15.9375|0.0625|0|15.9375");
}

TEST_F(BitmapFiltersTest, AlphaColorAngleAndDistance) {
    Run(R"(
        var g = new F.GlowFilter();
        trace(g.color + ' ' + g.alpha + ' ' + g.blurX + ' ' + g.strength + ' ' + g.knockout);
        g.alpha = 0.5;
        trace(g.alpha);
        g.color = 65280;
        trace(g.color + ' ' + g.alpha);
        g.color = -1;
        trace(g.color);
        g.alpha = 0;
        trace(g.alpha);
        var d = new F.DropShadowFilter();
        trace(d.distance + ' ' + d.angle + ' ' + d.color + ' ' + d.alpha + ' ' + d.hideObject);
        d.angle = 45.9;
        d.distance = 2.5;
        trace(d.angle + ' ' + d.distance);
        d.angle = 4000;
        trace(d.angle);
        d.knockout = 1;
        d.hideObject = 'yes';
        trace(d.knockout + ' ' + d.hideObject);
    )");
    // Alpha is kept as a byte, so 0.5 reads back as about 127/255. Setting color leaves alpha
    // alone, and -1 keeps only the low 24 bits. Angle and distance drop their fractions, and 4000
    // reads -2553. Any truthy value sets knockout and hideObject.
    EXPECT_EQ(TraceText(), "16711680 1 6 2 false|0.49803921580315|65280 0.49803921580315|16777215|0|"
                           "4 45 0 1 false|45 2|-2553|true true");
}

TEST_F(BitmapFiltersTest, ConstructorArgumentsAndTheFlagsTheyNeed) {
    Run(R"(
        var ten = new F.DropShadowFilter(2, 90, 255, 0.5, 1, 2, 3, 1, true, true);
        trace(ten.distance + ' ' + ten.angle + ' ' + ten.color + ' ' + ten.blurX + ' ' + ten.blurY + ' ' +
              ten.strength + ' ' + ten.knockout + ' ' + ten.hideObject);
        var eleven = new F.DropShadowFilter(2, 90, 255, 0.5, 1, 2, 3, 1, true, true, true);
        trace(eleven.knockout + ' ' + eleven.hideObject);
        var seven = new F.GlowFilter(255, 1, 2, 2, 1, 1, true);
        var eight = new F.GlowFilter(255, 1, 2, 2, 1, 1, true, true);
        trace(seven.knockout + ' ' + eight.knockout + ' ' + seven.color);
        var blur = new F.BlurFilter(1, 2, 3);
        trace(blur.blurX + ' ' + blur.blurY);
        trace((blur instanceof F.BlurFilter) + ' ' + (blur instanceof F.BitmapFilter) + ' ' + typeof F.BitmapFilter);
        // The three names of the instance and the prototype's clone, which has no flags.
        var n = 0;
        for (var k in blur) { n = n + 1; }
        trace(n);
    )");
    // For DropShadowFilter, ten arguments set knockout but leave hideObject false; the eleventh
    // sets it. For GlowFilter, seven arguments leave knockout false and the eighth sets it.
    // BlurFilter's third argument (quality) changes no visible member.
    EXPECT_EQ(TraceText(), "2 90 255 1 2 3 true false|true true|false true 255|1 2|true true function|"
                           "4");
}

TEST_F(BitmapFiltersTest, UnsupportedPropertiesWarnOnEveryUse) {
    Run(R"(
        var b = new F.BlurFilter();
        trace(b.quality);
        b.quality = 3;
        trace(b.quality);
        var d = new F.DropShadowFilter();
        d.inner = true;
        trace(d.inner);
        var g = new F.GlowFilter();
        trace(g.inner);
        trace(b.inner);
    )");
    // Six warnings come from the reads and the write of quality, the write and read of d.inner,
    // and g.inner. BlurFilter has no inner at all, so b.inner is a plain undefined with no
    // warning.
    EXPECT_EQ(TraceText(), "undefined|undefined|undefined|undefined|undefined");
    EXPECT_EQ(CountKind(17), 6u);
    EXPECT_TRUE(Logged(17, "Warning: BlurFilter.quality property is not supported!"));
    EXPECT_TRUE(Logged(17, "Warning: DropShadowFilter.inner property is not supported!"));
    EXPECT_TRUE(Logged(17, "Warning: GlowFilter.inner property is not supported!"));
}

TEST_F(BitmapFiltersTest, CloneCopiesTheWholeRecord) {
    Run(R"(
        var g = new F.GlowFilter(255, 0.5, 3, 4, 2, 1, false, true);
        var c = g.clone();
        c.color = 65280;
        trace(g.color + ' ' + c.color + ' ' + c.alpha + ' ' + c.blurY + ' ' + c.knockout + ' ' + (c instanceof F.GlowFilter));
        var o = {f: g.clone};
        trace(o.f());
    )");
    // The clone is a separate GlowFilter with the same alpha, blurY and knockout, so changing its
    // color leaves g alone. clone called through an unrelated object returns undefined and logs
    // invalid-this.
    EXPECT_EQ(TraceText(), "255 65280 0.49803921580315 4 true true|undefined");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of GlowFilter class."));
}

TEST_F(BitmapFiltersTest, CharactersReadTheRecordsOfAFilterList) {
    Run("_global.list = [new F.BlurFilter(5.03, 2), 7, new F.GlowFilter(), {blurX: 3}];");
    std::vector<GmvFilterRecord> records;
    // Only filter objects produce records, so the number 7 and the plain {blurX: 3} are skipped.
    // blurX 5.03 is stored as 81 sixteenths, 2 as 32, and the default strength 1 as 16. The glow's
    // default color carries full alpha in its top byte. A value that is no array is refused.
    ASSERT_TRUE(GASReadFilterRecords(Env(), Global("list"), &records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].flags, GmvFilterRecord::Kind_Blur);
    EXPECT_EQ(records[0].blurX, 81);
    EXPECT_EQ(records[0].blurY, 32);
    EXPECT_EQ(records[0].strength, 16);
    EXPECT_EQ(records[1].flags, GmvFilterRecord::Kind_Glow);
    EXPECT_EQ(records[1].color, 0xFFFF0000u);
    EXPECT_FALSE(GASReadFilterRecords(Env(), GASScriptValue(5.0), &records));
}

}  // namespace
