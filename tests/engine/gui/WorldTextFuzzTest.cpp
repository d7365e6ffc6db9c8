// Seeded, bounded runs of hostile input through the world text: damaged font files through
// the font reader and the renderer, and texts of any content through every drawer. Under the
// sanitizers a write outside a texture or a read outside a file ends the run.
#include <gtest/gtest.h>

#include <random>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelUIBattleMsg.h"
#include "engine/gui/QelUITalkBalloon.h"

namespace {

using namespace guitest;

class WorldTextFuzz : public GuiFixture {
protected:
    QelUIFreeTypeNamePad pad;
    void TearDown() override {
        pad.Release();
        GuiFixture::TearDown();
    }
};

// Truncated and bit-flipped fonts, plain and scrambled: refused or loaded, and a loaded one
// draws glyphs. Flips land in the first kilobytes (the table directory and the tables the
// face opens with) half the time, anywhere in the file otherwise.
TEST_F(WorldTextFuzz, DamagedFontFilesAreRefusedOrLoaded) {
    const std::vector<uint8_t> good = ReadNative(FontFile("DejaVu Sans"));
    ASSERT_GT(good.size(), 4096u);
    std::mt19937 rng(6767);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 48; ++round) {
        std::vector<uint8_t> bytes = good;
        if (round % 3 == 0) {
            bytes.resize(rng() % (round % 2 ? 4096 : bytes.size()));
        } else {
            const size_t span = round % 2 ? 4096 : bytes.size();
            for (int f = 0; f < 8; ++f) bytes[rng() % span] ^= uint8_t(1u << (rng() % 8));
        }
        const bool ttx = round % 2 == 0;
        const std::string name = "f" + std::to_string(round) + (ttx ? ".ttx" : ".ttf");
        std::vector<uint8_t> stored = bytes;
        if (ttx) QelUIFontMgr::ScrambleFontBytes(stored);
        dir.MakeFile(name, std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
        const std::u16string path = dir.Game(*plat::Utf8ToUtf16(name));
        EXPECT_EQ(QelUIFontMgr::ReadFontFile(path), bytes) << name;
        if (!pad.Create(path, 0, 0.5f, 0.2f, 1, 1)) {
            ++refused;
            continue;
        }
        ++loaded;
        for (char16_t c : std::u16string(u"Ag?`\u00e9\uac00 ")) pad.GetGlyph(c);
        pad.GetMarketGlyph(u'W');
    }
    // Both ends are reached: the run checks something.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// Texts of any content, one of 10,000 characters, through the name pads (nick, guild,
// title, market), the battle messages and the balloons.
TEST_F(WorldTextFuzz, RandomTextsThroughEveryDrawer) {
    OverlayTextures textures(dir);
    CreateLatin(pad);
    QelUIBattleMsg* messages = pad.BattleDrawer();
    QelUITalkBalloon* balloons = pad.BalloonDrawer();
    QelSceneNode* node = NodeAt({0.0f, 0.0f, 0.0f});
    messages->Update();
    std::mt19937 rng(6768);
    for (int round = 0; round < 12; ++round) {
        auto text = [&] { return RandomText(rng, round == 0 ? 10000 : rng() % 60); };
        const std::u16string market = round % 3 == 0 ? text() : std::u16string();
        pad.AddPad(text(), text(), 0x00FFFFFF, text(), 0x0000FF00, text(), 0x000000FF, market, u"star.png", u"",
                   u"", u"shield.png", round % 4 == 1, float(rng() % 200) / 100.0f, node, camera.get(), 1.0f, 1.0f,
                   3.5f);
        pad.Render();
        messages->Add(text(), 0x00FF0000, round % 2 == 0, 1.0f, node, camera.get(), round % 2 == 1, round % 4 == 3);
        clock.Advance(400);
        messages->Update();
        messages->Render();
        balloons->Add(text(), 0x00112233, node, false, camera.get(), 1024, 768, round % 2 == 0, 9, true);
        balloons->Render();
    }
    EXPECT_FALSE(pad.NickCache().empty());
    EXPECT_FALSE(messages->Cache().empty());
    EXPECT_FALSE(balloons->Cache().empty());
}

}  // namespace
