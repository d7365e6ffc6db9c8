/*
 * Tests the QelGameExcelData queries over content data that the BaseDataTest fixture loads from a
 * cbdw::CbdData through Load: zone loading pictures, music and map area names, class-filtered card
 * lists, camera points and guide tips. The LevelCards fixture also loads a game-data image into
 * SfBaseCtrl before Load, so AddLevelCards can read skill-learning rows and class rows from it.
 * Each test builds its own data and checks the results, seeding the CRT random generator where a
 * query picks at random.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/gamedata/GbdTestTypes.h"
#include "game/basedata/CbdTestSupport.h"
#include "platform/crt/Random.h"

namespace {

using namespace cbdtest;

// A name with an entry in npcNames below, so "[[...]]" around it is replaced by its translation.
const std::u16string kWolfKorean = u"\uB291\uB300";
// A name with no translation entry; it must come back unchanged.
const std::u16string kUnknownKorean = u"\uC5C6\uC74C";

class ExcelDataQuery : public BaseDataTest {};

// Builds a zone from its key and its lists; each list is {type, index, texts}.
cbdw::Zone ZoneWith(uint32_t key, std::vector<cbdw::ZoneList> lists) { return {key, std::move(lists)}; }

// Type 2 lists hold loading pictures and type 3 hold music. Zone 2 has no picture and zone 3 an
// empty one, so both get the default picture, while unknown zone 9 gets an empty string.
TEST_F(ExcelDataQuery, LoadingPicturesFallBackToTheDefaultPicture) {
    cbdw::CbdData file;
    file.zones = {
        ZoneWith(1, {{2, 1, {u"one.png"}}}),
        ZoneWith(2, {}),
        ZoneWith(3, {{2, 1, {u""}}}),
        ZoneWith(4, {{2, 1, {u"a.png"}}, {2, 2, {u"b.png"}}, {2, 3, {u"c.png"}}, {3, 1, {u"music.ogg"}}}),
    };
    QelGameExcelData& d = Load(file);
    EXPECT_EQ(d.GetLoadingImage(1), u"one.png");
    EXPECT_EQ(d.GetLoadingImage(2), u"if_map_loading_bg_015.png");
    EXPECT_EQ(d.GetLoadingImage(3), u"if_map_loading_bg_015.png");
    EXPECT_EQ(d.GetLoadingImage(9), u"");
    // A fixed seed makes the 60 random draws for zone 4 repeatable, so the set of seen pictures is
    // stable; it must hold all three pictures and never the music file.
    plat::CrtSrand(7);
    std::set<MoString> seen;
    for (int i = 0; i < 60; ++i) seen.insert(d.GetLoadingImage(4));
    EXPECT_EQ(seen, (std::set<MoString>{u"a.png", u"b.png", u"c.png"}));

    EXPECT_EQ(d.GetZoneMusic(4), u"music.ogg");
    // Zone 1 has no type 3 list, so it has no music; unknown zone 9 has none either.
    EXPECT_EQ(d.GetZoneMusic(1), u"");
    EXPECT_EQ(d.GetZoneMusic(9), u"");
}

// Type 6 lists hold map area names: texts are joined with '|', and lists are joined with "|&", as
// in "A5|&B1".
TEST_F(ExcelDataQuery, MapAreaNamesAreTranslatedAndJoined) {
    cbdw::CbdData file;
    file.npcNames = {Name(kWolfKorean, u"Wolf")};
    file.zones = {
        ZoneWith(1, {{6, 1, {u"A1", u"A2", u"A3", u"A4", u"A5"}}, {6, 2, {u"B1", u"B2", u"B3", u"B4", u"B5"}}}),
        ZoneWith(2, {{6, 1, {u"[[" + kWolfKorean + u"]]", kUnknownKorean, u"", u"x", u"y"}}}),
        ZoneWith(3, {{2, 1, {u"pic.png"}}}),
    };
    QelGameExcelData& d = Load(file);
    EXPECT_EQ(d.GetZoneMapAreaNames(1), u"A1|A2|A3|A4|A5|&B1|B2|B3|B4|B5");
    // Zone 2 shows the per-text rules: a bracketed known name is translated, an unknown plain name
    // stays, and an empty text leaves two adjacent separators.
    EXPECT_EQ(U8(d.GetZoneMapAreaNames(2)), U8(u"Wolf|" + kUnknownKorean + u"||x|y"));
    // Zone 3 has only a picture list, so it has no area names.
    EXPECT_EQ(d.GetZoneMapAreaNames(3), u"");
    EXPECT_EQ(d.GetZoneMapAreaNames(9), u"");
}

// Cards are {key, order, mask, title}. Filter f tests the mask bits of f << 1, and filter 0 tests
// none. The order-0 card and the key-1000 template never appear in the list, which is sorted by
// order and keeps file order on ties ("six" before "two").
TEST_F(ExcelDataQuery, CardListsFilterByClassAndSortByOrder) {
    cbdw::CbdData file;
    file.cards = {
        {1, 5, 0x0008, u"eight"}, {2, 3, 0x0006, u"six"},      {3, 3, 0x0002, u"two"},
        {4, 0, 0xFFFF, u"order 0"}, {1000, 1, 0xFFFF, u"template"}, {5, 9, 0x0000, u"none"},
    };
    QelGameExcelData& d = Load(file);
    auto titles = [&](uint16_t filter) {
        std::vector<MoString> out;
        // GetCard returns null past the last card of the filtered list, which ends the loop.
        for (uint32_t i = 0; const CbdContentsCard* card = d.GetCard(filter, i); ++i) out.push_back(card->title);
        return out;
    };
    // Filter 3 asks for bit 6: 8 & 6 is 0, 6 & 6 and 2 & 6 are not.
    EXPECT_EQ(titles(3), (std::vector<MoString>{u"six", u"two"}));
    EXPECT_EQ(titles(0), (std::vector<MoString>{u"six", u"two", u"eight", u"none"}));
    // The upper half of every mask is set: filters of 0x8000 and more match every card.
    EXPECT_EQ(titles(0x8000).size(), 4u);

    uint8_t first = 0, last = 0;
    // Over the four cards of filter 0, first and last get the lowest and highest order, 3 and 9.
    EXPECT_EQ(d.GetCardRange(0, first, last), 4u);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 9);
    // The second argument is an order: order 5 ("eight") is at position 2, and no listed card has
    // order 4.
    EXPECT_EQ(d.FindCardIndex(0, 5), 2);
    EXPECT_EQ(d.FindCardIndex(0, 4), -1);

    // With no matching card the count is 0 and both outputs keep their earlier value of 77.
    first = last = 77;
    EXPECT_EQ(d.GetCardRange(0x0010, first, last), 0u);  // bit 0x20: no card
    EXPECT_EQ(first, 77);
    EXPECT_EQ(last, 77);
}

// Types of the level-card tests: skill-learning rows of table 0x0671 below an item base
// whose link 2 lists the classes, and the class rows of 0x1200.
inline constexpr SfBDField k0600Fields[] = {SfBDText(2, 40), SfBDU16(136)};
// Link 2 points at the 0x1200 class rows; the rows of 0x0671 inherit these links through their
// base.
inline constexpr SfBDLinkDecl k0600Links[] = {SfBDSingleTo(0x0100), SfBDListTo(0x1000), SfBDListTo(0x1200)};
inline constexpr SfBDClass k0600{.tableId = 0x0600, .packedSize = 144, .fields = k0600Fields, .links = k0600Links};
inline constexpr SfBDField k0671Fields[] = {SfBDU16(144, 3)};
// Adds three u16 values at offsets 144, 146 and 148, which LearnRow fills.
inline constexpr SfBDClass k0671{.tableId = 0x0671, .packedSize = 152, .base = &k0600, .fields = k0671Fields};
inline constexpr SfBDField k1200Fields[] = {SfBDText(2, 40)};
inline constexpr SfBDClass k1200{.tableId = 0x1200, .packedSize = 44, .fields = k1200Fields};
inline const SfBDTypeEntry kLevelTypes[] = {SfBDType<k0671>(), SfBDType<k1200>()};

// Packs a 0x0671 row with the level at 144, the key plus 100 at 146 and the skill level at 148.
GbdRow LearnRow(uint16_t key, uint16_t level, uint16_t skillLevel) {
    std::vector<uint8_t> row = GbdPackedRow(k0671, key);
    GbdPut(row, 144, level);
    GbdPut(row, 146, uint16_t(key + 100));
    GbdPut(row, 148, skillLevel);
    return {row, {}};
}

class LevelCards : public ExcelDataQuery {
protected:
    // Drops the store loaded by LoadGameData, so the next test starts without one.
    ~LevelCards() override { SfBaseCtrl::DestroyCurrent(); }
    void LoadGameData() {
        GbdFile file;
        // Walked in table order: the rows of one bucket from the last added.
        file.sections = {
            {0x0671,
             {LearnRow(1, 7, 1), LearnRow(2, 7, 1), LearnRow(3, 4, 1), LearnRow(4, 9, 2), LearnRow(5, 12, 1),
              LearnRow(6, 15, 1), LearnRow(7, 20, 1)},
             {}},
            {0x1200, {{GbdPackedRow(k1200, 3), {}}, {GbdPackedRow(k1200, 5), {}}}, {}},
        };
        // Rows 1 to 5 teach class 3, row 6 class 5, row 7 class 9, which has no class row.
        for (uint16_t key = 1; key <= 5; ++key) file.links.push_back({0x0671, key, 3, 2});
        // Each link is {table, row key, target key, link index}; index 2 is the class list.
        file.links.push_back({0x0671, 6, 5, 2});
        file.links.push_back({0x0671, 7, 9, 2});
        store = SfBaseCtrl::LoadImage(WriteGbdImage(file, gbdtest::PatternKey().data()),
                                      gbdtest::Options(gbdtest::PatternKey(), kLevelTypes));
        ASSERT_NE(store, nullptr);
    }
    SfBaseCtrl* store = nullptr;
};

TEST_F(LevelCards, OneCardForEachLevelAboveFourAtWhichASkillOfTheClassOpens) {
    LoadGameData();
    cbdw::CbdData file;
    file.cards = {{1, 1, 0x0006, u"first"}, {1000, 0, 0x0006, u"template", {42}, {u"new skill"}}};
    QelGameExcelData& d = Load(file);

    // Without a class nothing is added, and the call does not count as done.
    d.AddLevelCards(std::nullopt);  // no local player yet
    EXPECT_FALSE(d.LevelCardsDone());
    EXPECT_EQ(d.Cards().size(), 2u);

    // For class 3, rows 1 to 5 give levels 7, 7, 4, 9 and 12. Levels 7 and 12 each add one card,
    // which takes its title, values and mask from the template, with the upper mask half set.
    d.AddLevelCards(uint16_t(3));
    EXPECT_TRUE(d.LevelCardsDone());
    // Levels 7 (two rows, one card) and 12; level 4 is too low, level 9 opens no new skill,
    // level 15 is another class's and level 20's class is not in the game data.
    ASSERT_EQ(d.Cards().size(), 4u);
    const CbdContentsCard& seven = d.Cards().at(3);
    EXPECT_EQ(seven.order, 7);
    EXPECT_EQ(seven.title, u"template");
    EXPECT_EQ(seven.values, std::vector<uint32_t>{42});
    EXPECT_EQ(seven.mask, 0xFFFF0006u);
    EXPECT_EQ(d.Cards().at(4).order, 12);

    // Once only.
    d.AddLevelCards(uint16_t(5));
    EXPECT_EQ(d.Cards().size(), 4u);

    uint8_t first = 0, last = 0;
    // The first card (order 1) plus the two level cards give 3 cards, with last order 12; the
    // template stays out.
    EXPECT_EQ(d.GetCardRange(3, first, last), 3u);
    EXPECT_EQ(last, 12);
}

TEST_F(LevelCards, AClassWithoutItsClassRowGetsNoCard) {
    LoadGameData();
    cbdw::CbdData file;
    file.cards = {{1000, 0, 0x0006, u"template"}};
    QelGameExcelData& d = Load(file);
    // Class 9 is linked from row 7 but has no 0x1200 row, so no card is added, and the call still
    // marks the work done.
    d.AddLevelCards(uint16_t(9));
    EXPECT_EQ(d.Cards().size(), 1u);
    d.AddLevelCards(uint16_t(5));
    EXPECT_EQ(d.Cards().size(), 1u);  // done already
}

TEST_F(LevelCards, NothingWithoutTheTemplateCardOrTheTable) {
    cbdw::CbdData file;
    file.cards = {{1, 1, 0x0006, u"first"}};
    LoadGameData();
    QelGameExcelData& d = Load(file);
    // No template card: nothing is added, but the call still counts as done.
    d.AddLevelCards(uint16_t(3));
    EXPECT_EQ(d.Cards().size(), 1u);
    EXPECT_TRUE(d.LevelCardsDone());

    // With the store gone, the second load has the template but no table, so no card is added.
    SfBaseCtrl::DestroyCurrent();
    file.cards.push_back({1000, 0, 0x0006, u"template"});
    QelGameExcelData& e = Load(file);
    e.AddLevelCards(uint16_t(3));
    EXPECT_EQ(e.Cards().size(), 2u);
}

TEST_F(ExcelDataQuery, TheCardListIsRebuiltOnlyForAnotherFilterOrWhenEmpty) {
    cbdw::CbdData file;
    file.cards = {{1, 1, 0x0006, u"first"}, {1000, 0, 0x0006, u"template"}};
    QelGameExcelData& d = Load(file);
    uint8_t first = 0, last = 0;
    EXPECT_EQ(d.GetCardRange(3, first, last), 1u);
    // A second query with the same filter must reuse the list, so its buffer address stays the
    // same.
    const auto* listed = d.CardList().data();
    d.GetCard(3, 0);
    EXPECT_EQ(d.CardList().data(), listed);
    // Filter 1 tests bit 2, which mask 6 has; filter 0x20 tests bit 0x40, which no card has.
    EXPECT_EQ(d.GetCardRange(1, first, last), 1u);
    EXPECT_EQ(d.GetCardRange(0x20, first, last), 0u);
}

TEST_F(ExcelDataQuery, CameraPointsComeFromTheirChunks) {
    cbdw::CbdData file;
    cbdw::Camera camera;
    camera.key = 4;
    camera.points = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
    file.cameras = {camera};
    const QelGameExcelData& d = Load(file);
    float x = -1, y = -1, z = -1;
    // An unknown camera key returns false and leaves the outputs unchanged.
    EXPECT_FALSE(d.GetCameraEffectPoint0(5, x, y, z));
    EXPECT_EQ(x, -1);
    EXPECT_TRUE(d.GetCameraEffectPoint0(4, x, y, z));
    EXPECT_EQ(std::vector<float>({x, y, z}), std::vector<float>({1, 2, 3}));
    EXPECT_TRUE(d.GetCameraEffectPoint1(4, x, y, z));
    EXPECT_EQ(y, 5);
    EXPECT_TRUE(d.GetCameraEffectPoint2(4, x, y, z));
    EXPECT_EQ(z, 9);
    EXPECT_TRUE(d.GetCameraEffectPoint3(4, x, y, z));
    EXPECT_EQ(x, 10);
}

TEST_F(ExcelDataQuery, GuideTipsForTheLoadingScreenAndTheStatusWindow) {
    cbdw::CbdData file;
    // Tips are {min level, max level, class mask, flags, ..., texts}. Tips without flag 0x200 feed
    // the loading screen and tips with it feed the status window; a tip without a text at the
    // asked index is skipped.
    file.guideTips = {
        {1, 10, 0, 0, {}, {u"k", u"", u"loading"}},
        {1, 10, 0, 0, {}, {u"korean only"}},
        {5, 20, 0x0004, 0x200, {}, {u"", u"", u"class 2, 5-20"}},
        {1, 100, 0, 0x200, {}, {u"", u"", u"everyone"}},
        {30, 40, 0x0008, 0x200, {}, {u"", u"", u"class 4, 30-40"}},
        {1, 100, 0, 0x200, {}, {u"no english"}},
    };
    QelGameExcelData& d = Load(file);
    plat::CrtSrand(3);
    for (int i = 0; i < 10; ++i) {
        // Only the first loading tip has a text at index 2, so every draw returns it.
        const MoString* tip = d.GetRandomGuideTip(2);
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(*tip, u"loading");
    }
    EXPECT_EQ(d.GetRandomGuideTip(7), nullptr);

    auto status = [&](uint16_t level, uint16_t cls) {
        std::array<const MoString*, QelGameExcelData::kMaxStatusGuideTips> out{};
        const uint32_t n = d.GetStatusGuideTips(2, level, cls, out);
        std::multiset<MoString> texts;
        for (uint32_t i = 0; i < n; ++i) texts.insert(*out[i]);
        return texts;
    };
    // Level 0 and class 0 skip the checks. Otherwise class c must match the mask bits of c << 1
    // (class 2 gives 0x4, class 4 gives 0x8) unless the mask is 0, and the level must lie in the
    // tip's range.
    EXPECT_EQ(status(0, 0), (std::multiset<MoString>{u"class 2, 5-20", u"everyone", u"class 4, 30-40"}));
    EXPECT_EQ(status(10, 2), (std::multiset<MoString>{u"class 2, 5-20", u"everyone"}));
    EXPECT_EQ(status(35, 2), (std::multiset<MoString>{u"everyone"}));
    EXPECT_EQ(status(35, 4), (std::multiset<MoString>{u"everyone", u"class 4, 30-40"}));

    // The texts handed out stay those of their tips while later queries shuffle the list.
    std::array<const MoString*, QelGameExcelData::kMaxStatusGuideTips> out{};
    ASSERT_EQ(d.GetStatusGuideTips(2, 10, 2, out), 2u);
    const MoString first = *out[0];
    for (int i = 0; i < 20; ++i) d.GetRandomGuideTip(2);
    EXPECT_EQ(*out[0], first);
}

TEST_F(ExcelDataQuery, AtMostAHundredStatusTips) {
    cbdw::CbdData file;
    for (int i = 0; i < 130; ++i) file.guideTips.push_back({1, 100, 0, 0x200, {}, {u"tip"}});
    QelGameExcelData& d = Load(file);
    std::array<const MoString*, QelGameExcelData::kMaxStatusGuideTips> out{};
    // The 130 matching tips stop at 100 entries in the output.
    EXPECT_EQ(d.GetStatusGuideTips(0, 0, 0, out), 100u);
}

}  // namespace
