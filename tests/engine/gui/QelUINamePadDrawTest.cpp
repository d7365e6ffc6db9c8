/*
 * Tests the FreeType name-pad renderer on its own. AddPad records a pad's texts, icons, gauge
 * ratio and node together with a camera and scale values. Render draws the recorded pads as quads
 * through the headless backend, and the nick, guild, market and gauge textures are cached by their
 * text or percent. Positions are checked in world units from quad centres and sizes: a quad's
 * half-size is its texture size in pixels times 0.04 for the nick and the gauge, or 0.03 for the
 * guild and the market text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"

namespace {

using namespace guitest;
using Pad = QelUIFreeTypeNamePad;

class NamePads : public GuiFixture {
protected:
    Pad pad;
    std::unique_ptr<OverlayTextures> textures;
    void SetUp() override {
        GuiFixture::SetUp();
        textures = std::make_unique<OverlayTextures>(dir);
        CreateLatin(pad);
        Backend()->ClearCalls();
    }
    void TearDown() override {
        pad.Release();
        textures.reset();
        GuiFixture::TearDown();
    }
    struct Args {
        std::u16string nick = u"Ab", prefix, guild, title, market, a, b, c, d;
        bool enemy = false;
        // An hp of -1 means no gauge: tests that keep it draw the nick and title only.
        float hp = -1.0f;
        // The top byte is zero here; the drawn vertices carry it as FF, so 0x00FFFF00 is drawn as
        // 0xFFFFFF00.
        uint32_t colour = 0x00FFFF00;
    };
    void Add(const Args& x, QelSceneNode* node) {
        // The guild and title colours and the last three values are fixed; 3.5 is the same second
        // argument PadScale gets in the tests.
        pad.AddPad(x.nick, x.prefix, x.colour, x.guild, 0x0000FF00, x.title, 0x000000FF, x.market, x.a, x.b, x.c, x.d,
                   x.enemy, x.hp, node, camera.get(), 1.0f, 1.0f, 3.5f);
    }
    std::vector<std::array<Vertex, 4>> Draw(const Args& x, float distance = 300.0f) {
        Backend()->ClearCalls();
        // The node sits at z = distance - 100 so the pad is drawn at the given distance; Draw(x,
        // 35) puts it at z -65, which shows up as the world transform's _43.
        Add(x, NodeAt({0.0f, 0.0f, distance - 100.0f}));
        pad.Render();
        return QuadsOf(Backend());
    }
    // Vertices 0 and 1 share the top edge and vertex 0 lies above vertex 3, so each helper needs
    // only two corners.
    static float CentreX(const std::array<Vertex, 4>& q) { return (q[0].x + q[1].x) / 2; }
    static float CentreY(const std::array<Vertex, 4>& q) { return (q[0].y + q[3].y) / 2; }
    static float Width(const std::array<Vertex, 4>& q) { return q[1].x - q[0].x; }
    static float Height(const std::array<Vertex, 4>& q) { return q[0].y - q[3].y; }
};

TEST_F(NamePads, ScaleAndLoweringByDistance) {
    // A distance of 520 gives scale 1 and 1040 doubles it, but nearer pads do not keep shrinking:
    // 260 still gives 1.125.
    EXPECT_FLOAT_EQ(Pad::PadScale(520.0f, 3.5f), 1.0f);
    EXPECT_FLOAT_EQ(Pad::PadScale(1040.0f, 3.5f), 2.0f);
    EXPECT_FLOAT_EQ(Pad::PadScale(260.0f, 3.5f), 1.125f);
    // A pad 35 units away sinks by 1; from 70 units on it does not sink at all.
    EXPECT_FLOAT_EQ(Pad::PadLowering(35.0f), 1.0f);
    EXPECT_FLOAT_EQ(Pad::PadLowering(70.0f), 0.0f);
    EXPECT_FLOAT_EQ(Pad::PadLowering(500.0f), 0.0f);
}

TEST_F(NamePads, TheWorldTransformCarriesScaleAndLowering) {
    Draw(Args{}, 35.0f);
    plat::d3d::MatrixValue world{};
    Device().GetDevice()->GetTransform(plat::d3d::TS_WORLD, &world);
    const float s = Pad::PadScale(35.0f, 3.5f);
    EXPECT_NEAR(world._11, s, 1e-5f);
    EXPECT_NEAR(world._42, -1.0f, 1e-5f) << "35 units away sinks by 1";
    EXPECT_NEAR(world._43, -65.0f, 1e-4f);
}

TEST_F(NamePads, HpPercentFromTheRatio) {
    struct Case {
        float ratio;
        int32_t percent;
    };
    // 0.001 rounds up to 1 and 1.5 gives 150. Negatives pass through, NaN gives 0 and infinity
    // saturates at the largest int32.
    const Case cases[] = {{0.001f, 1},
                          {0.0f, 0},
                          {-1.0f, -1},
                          {1.5f, 150},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()}};
    for (const Case& c : cases) EXPECT_EQ(Pad::HpPercentOf(c.ratio), c.percent) << c.ratio;
}

TEST_F(NamePads, LinesWithAGuildATitleAndTheGauge) {
    Args x;
    x.guild = u"G";
    x.title = u"T";
    x.hp = 0.5f;
    const auto quads = Draw(x);
    ASSERT_EQ(quads.size(), 4u);
    // The text starts at the texture's left edge, so the quad is shifted right by the unused
    // width, (128 - textWidth) * 0.04, which centres the text.
    const QelTextTexture& nick = pad.NickCache().at(u"Ab");
    EXPECT_EQ(nick.width, 128);
    EXPECT_NEAR(Width(quads[0]), 2 * 128 * 0.04f, 1e-4f);
    EXPECT_NEAR(CentreX(quads[0]), (128 - nick.textWidth) * 0.04f, 1e-4f);
    // With a guild line the nick sits at 0.98, the guild at -0.96 below it, the title at 3.46
    // above it and the gauge at -2.08.
    EXPECT_NEAR(CentreY(quads[0]), 0.98f, 1e-4f);
    EXPECT_EQ(quads[0][0].colour, 0xFFFFFF00u) << "the nick colour made opaque";
    EXPECT_NEAR(CentreY(quads[1]), -0.96f, 1e-4f) << "the guild";
    EXPECT_NEAR(Height(quads[1]), 2 * 64 * 0.03f, 1e-4f);
    EXPECT_EQ(quads[1][0].colour, 0xFF00FF00u);
    // The guild is cached with brackets around it.
    EXPECT_NE(pad.GuildCache().find(u"[G]"), pad.GuildCache().end());
    EXPECT_NEAR(CentreY(quads[2]), 3.46f, 1e-4f) << "the title";
    EXPECT_NEAR(CentreY(quads[3]), -2.08f, 1e-4f) << "the gauge";
    EXPECT_NEAR(Width(quads[3]), 2 * 128 * 0.04f, 1e-4f);
    EXPECT_NEAR(CentreX(quads[3]), 0.0f, 1e-5f);
    // Texture coordinates run from 0 at the first corner to 1 at the third.
    EXPECT_EQ(quads[0][0].u, 0.0f);
    EXPECT_EQ(quads[2][2].u, 1.0f);
    EXPECT_EQ(quads[2][2].v, 1.0f);
}

TEST_F(NamePads, WithoutAGuildTheNickAndTitleSitLower) {
    Args x;
    x.title = u"T";
    const auto quads = Draw(x);
    ASSERT_EQ(quads.size(), 2u);
    // Without a guild the nick drops from 0.98 to -1.28 and the title from 3.46 to 1.16.
    EXPECT_NEAR(CentreY(quads[0]), -1.28f, 1e-4f);
    EXPECT_NEAR(CentreY(quads[1]), 1.16f, 1e-4f);
}

TEST_F(NamePads, IconsShiftTheNickAndFollowItsWidth) {
    struct Case {
        const char16_t *a, *b, *c, *d;
        float n;
    };
    // Icons A and B push the nick 64 pixels, icon D alone pushes it 20, and no icons push it 0.
    const Case cases[] = {{u"star.png", u"shield.png", u"", u"", 64.0f},
                          {u"", u"", u"", u"star.png", 20.0f},
                          {u"", u"", u"", u"", 0.0f}};
    for (const Case& c : cases) {
        Args x;
        x.a = c.a, x.b = c.b, x.c = c.c, x.d = c.d;
        const auto quads = Draw(x);
        ASSERT_FALSE(quads.empty());
        const QelTextTexture& nick = pad.NickCache().at(u"Ab");
        EXPECT_NEAR(CentreX(quads[0]), (128 - nick.textWidth + c.n) * 0.04f, 1e-4f) << c.n;
    }
    // Icon C follows the nick's width; A with B, B with A.
    Args x;
    x.a = u"star.png";
    x.b = u"shield.png";
    x.c = u"star.png";
    const auto quads = Draw(x);
    ASSERT_EQ(quads.size(), 4u);
    const float L = float(pad.NickCache().at(u"Ab").textWidth);
    // With L as the nick's text width in pixels, C and B are centred at -15 - L and A at 35 - L,
    // each times 0.04; C sits at -1.0 and B at -0.4.
    EXPECT_NEAR(CentreX(quads[1]), (-15.0f - L) * 0.04f, 1e-4f) << "icon C";
    EXPECT_NEAR(Width(quads[1]), 3.2f, 1e-5f);
    EXPECT_NEAR(CentreY(quads[1]), -1.0f, 1e-5f);
    EXPECT_NEAR(CentreX(quads[2]), (35.0f - L) * 0.04f, 1e-4f) << "icon A";
    EXPECT_NEAR(Width(quads[2]), 2.56f, 1e-5f);
    EXPECT_NEAR(CentreX(quads[3]), (-15.0f - L) * 0.04f, 1e-4f) << "icon B";
    EXPECT_NEAR(CentreY(quads[3]), -0.4f, 1e-5f);
}

TEST_F(NamePads, TheEnemyMarkReplacesTheNames) {
    Args x;
    x.guild = u"G";
    x.enemy = true;
    x.c = u"star.png";
    const auto quads = Draw(x);
    ASSERT_EQ(quads.size(), 2u);
    // The enemy mark takes the place of the nick and the guild; with icon C that makes two quads,
    // and no nick texture is made.
    EXPECT_NEAR(CentreX(quads[0]), 1.48f, 1e-5f);
    EXPECT_NEAR(CentreY(quads[0]), 0.7f, 1e-5f);
    EXPECT_NEAR(CentreX(quads[1]), -1.4f, 1e-5f);
    EXPECT_TRUE(pad.NickCache().empty());
}

TEST_F(NamePads, AMarketTextIsDrawnAloneOnThreeLinesAtMost) {
    Args x;
    x.guild = u"G";
    x.hp = 1.0f;
    // Sixty W's fill the 512 by 128 market texture on three lines; while a market text is set, the
    // guild and the gauge are left out.
    x.market = std::u16string(60, u'W');
    const auto quads = Draw(x);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(Width(quads[0]), 2 * 512 * 0.03f, 1e-4f);
    EXPECT_NEAR(Height(quads[0]), 2 * 128 * 0.03f, 1e-4f);
    plat::d3d::Texture* t = pad.MarketCache().at(x.market).texture;
    // A row has ink when any of its pixels has a top byte of FF.
    auto inkInRows = [&](uint32_t from, uint32_t to) {
        for (uint32_t y = from; y < to; ++y)
            for (uint32_t c = 0; c < 512; ++c)
                if ((PixelAt(t, c, y) >> 24) == 0xFF) return true;
        return false;
    };
    EXPECT_TRUE(inkInRows(8, 50)) << "line 1 from y 8";
    EXPECT_TRUE(inkInRows(56, 98)) << "line 2 from y 56";
    // The third line starts at y 104: only glyphs less than 24 rows tall fit the texture,
    // and the W's do not.
    EXPECT_FALSE(inkInRows(98, 128));
    EXPECT_TRUE(log.Has("[QelUIFreeTypeNamePad::CopyCharTexData] Freetype Font Size Over Texture (512 * 128)"));
    // The top 8 rows stay empty.
    EXPECT_FALSE(inkInRows(0, 8));
}

TEST_F(NamePads, TheGaugeRowsAndItsClip) {
    Args x;
    // The two ratios make two gauge textures, cached under the percents 50 and 150.
    for (float ratio : {0.5f, 1.5f}) {
        x.hp = ratio;
        Draw(x);
    }
    plat::d3d::Texture* half = pad.GaugeCache().at(50).texture;
    // The fill starts at column 2 and spans 124 times the ratio: 0.5 gives 62 columns (2 to 63),
    // and 1.5 gives 186, clipped at column 127. Column 1, rows 0 and 7 and the unfilled part carry
    // the border colour, and row 8 is empty.
    EXPECT_EQ(PixelAt(half, 2, 2), 0x99FF0000u);
    EXPECT_EQ(PixelAt(half, 63, 5), 0x99FF0000u) << "fill 62 reaches column 63";
    EXPECT_EQ(PixelAt(half, 64, 5), 0x99000000u);
    EXPECT_EQ(PixelAt(half, 1, 3), 0x99000000u);
    EXPECT_EQ(PixelAt(half, 10, 0), 0x99000000u);
    EXPECT_EQ(PixelAt(half, 10, 7), 0x99000000u);
    EXPECT_EQ(PixelAt(half, 10, 8), 0u);
    plat::d3d::Texture* over = pad.GaugeCache().at(150).texture;
    EXPECT_EQ(PixelAt(over, 127, 4), 0x99FF0000u) << "fill 186 clipped at the last column";
    EXPECT_EQ(PixelAt(over, 127, 6), 0x99000000u);
}

TEST_F(NamePads, AFullyUndefinedRatioStillDrawsAGauge) {
    Args x;
    // Infinity reaches HpPercentOf as the largest int32, yet a full gauge is still drawn beside
    // the nick.
    x.hp = std::numeric_limits<float>::infinity();
    const auto quads = Draw(x);
    EXPECT_EQ(quads.size(), 2u);
    EXPECT_EQ(PixelAt(pad.GaugeCache().begin()->second.texture, 127, 3), 0x99FF0000u);
}

TEST_F(NamePads, AFailedLockSkipsOneLine) {
    Args x;
    x.guild = u"G";
    // Only the next LockRect fails, so the nick's line is lost and logged while the guild is still
    // drawn.
    Backend()->QueueCallResult("LockRect", plat::d3d::ERR_INVALIDCALL);
    const auto quads = Draw(x);
    ASSERT_EQ(quads.size(), 1u) << "the guild alone";
    EXPECT_TRUE(log.Has("QelUIFreeTypeNamePad::_DrawNick] LockRect Fail ("));
    // Render clears the records even after a failed line.
    EXPECT_EQ(pad.PadCount(), 0u);
}

TEST_F(NamePads, FarthestFirstAndEqualDistancesInTheOrderAdded) {
    // The colours identify the pads: both pads at 500 units come before the one at 100, and the
    // two at 500 keep the order they were added in.
    Args near, far1, far2;
    near.colour = 0x000001;
    far1.colour = 0x000002;
    far2.colour = 0x000003;
    far2.nick = u"Cd";
    Add(near, NodeAt({0, 0, 100}));
    Add(far1, NodeAt({0, 0, 500}));
    Add(far2, NodeAt({0, 0, 500}));
    pad.Render();
    const auto quads = QuadsOf(Backend());
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0][0].colour, 0xFF000002u);
    EXPECT_EQ(quads[1][0].colour, 0xFF000003u);
    EXPECT_EQ(quads[2][0].colour, 0xFF000001u);
}

TEST_F(NamePads, WithoutARenderDeviceTheRecordsStay) {
    Add(Args{}, NodeAt({0, 0, 0}));
    // AddPad records nothing for a null node.
    pad.AddPad(u"x", u"", 0, u"", 0, u"", 0, u"", u"", u"", u"", u"", false, -1.0f, nullptr, camera.get(), 1, 1, 3.5f);
    EXPECT_EQ(pad.PadCount(), 1u) << "a pad without a node is not added";
    textures.reset();
    pad.Release();
    // With the render device gone, Render cannot draw and leaves the record in place.
    render.reset();
    CreateLatin(pad);
    Add(Args{}, NodeAt({0, 0, 0}));
    pad.Render();
    EXPECT_EQ(pad.PadCount(), 1u);
}

}  // namespace
