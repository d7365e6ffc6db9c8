// Button definitions read from DefineButton and DefineButton2 tags written by the SWF tools:
// record order and states, blend modes, filters, condition actions and damaged bodies.
#include <string>
#include <vector>

#include "movieplayer/core/GmvButtonCharacterDef.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASActionBlock.h"
#include "swf/Tags.h"

namespace {

using namespace coretest;

// Fixture that plays a one-frame movie built from SWF tags and fetches the button definition it
// registered.
class ButtonDefinitionTest : public MovieCoreTest {
protected:
    // The definition the movie registered under the id, or null.
    GmvButtonCharacterDef* Load(std::vector<swf::Tag> tags, uint16_t id = 10) {
        // The ShowFrame closes the frame, so the tags before it are processed when the movie
        // plays.
        tags.push_back(swf::ShowFrameTag());
        if (!Play(MovieOf(std::move(tags)))) return nullptr;
        GmvResolvedResource r;
        // Returns null when the id is unregistered or resolves to nothing.
        if (!binding->GetCharacterDef(id, &r) || !r.Resource) return nullptr;
        // The type is checked before the static_cast, so a non-button under the id yields null,
        // not a wrong cast.
        if (r.Resource->GetResourceTypeCode() != GmvCharDefinition::Type_Button) return nullptr;
        return static_cast<GmvButtonCharacterDef*>(r.Resource.Get());
    }
    // The default states 0x0F sets all four state bits.
    static swf::ButtonRecord Record(uint16_t character, uint16_t depth, uint8_t states = 0x0F) {
        swf::ButtonRecord r;
        r.characterId = character;
        r.depth = depth;
        r.states = states;
        return r;
    }
    static swf::ButtonCondAction Cond(uint16_t conditions, std::vector<uint8_t> actions) {
        swf::ButtonCondAction c;
        c.conditions = conditions;
        c.actions = std::move(actions);
        return c;
    }
    // Copies the block's bytes into a string, so the tests can compare exact action bytes, zeros
    // included.
    static std::string Bytes(const GASActionData* data) {
        return std::string(reinterpret_cast<const char*>(data->GetBytes()), data->GetLength());
    }
    // Counts log messages of kind 16, which the condition-size test expects exactly once.
    int Errors() const {
        int n = 0;
        for (const auto& m : log->messages) n += m.kind == 16;
        return n;
    }
};

TEST_F(ButtonDefinitionTest, RecordsAreOrderedByDepthKeepingFileOrderForEqualDepths) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        swf::ButtonTag b;
        b.id = 10;
        b.version = version;
        // Depths 3, 1, 3, 2 sort stably to ids 2, 4, 1, 3; ids 1 and 3 share depth 3 and keep
        // their file order.
        b.records = {Record(1, 3), Record(2, 1), Record(3, 3), Record(4, 2)};
        GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
        ASSERT_TRUE(def);
        std::vector<uint32_t> ids;
        for (const GmvButtonRecord& r : def->GetRecords()) ids.push_back(r.characterId);
        EXPECT_EQ(ids, (std::vector<uint32_t>{2, 4, 1, 3}));
        EXPECT_EQ(def->GetRecords()[2].depth, 3);
    }
}

TEST_F(ButtonDefinitionTest, StateBitsAreStoredReversed) {
    const struct {
        uint8_t file;
        uint8_t stored;
    } cases[] = {{0x01, 0x8}, {0x02, 0x4}, {0x04, 0x2}, {0x08, 0x1}, {0x09, 0x9}, {0x0F, 0xF}};
    for (const auto& c : cases) {
        swf::ButtonTag b;
        b.id = 10;
        b.records = {Record(1, 1, c.file)};
        GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
        ASSERT_TRUE(def);
        ASSERT_EQ(def->GetRecords().size(), 1u);
        EXPECT_EQ(def->GetRecords()[0].states, c.stored) << int(c.file);
    }
}

TEST_F(ButtonDefinitionTest, BlendModesOutsideTheRangeReadAsOne) {
    const struct {
        std::optional<uint8_t> blend;
        int32_t stored;
    } cases[] = {{std::nullopt, 0}, {0, 1}, {3, 3}, {14, 14}, {15, 1}, {255, 1}};
    for (const auto& c : cases) {
        swf::ButtonTag b;
        b.id = 10;
        b.records = {Record(1, 1)};
        b.records[0].blendMode = c.blend;
        GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
        ASSERT_TRUE(def);
        EXPECT_EQ(def->GetRecords()[0].blendMode, c.stored) << int(c.blend.value_or(200));
    }
}

TEST_F(ButtonDefinitionTest, FlagsWithAnEmptyFilterListAndBlendModeZero) {
    // Flags 0x30: a filter list without filters and a blend byte of 0.
    swf::ButtonTag b;
    b.id = 10;
    b.records = {Record(7, 1)};
    b.records[0].hasFilterList = true;
    b.records[0].blendMode = 0;
    b.records.push_back(Record(8, 2));
    GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
    ASSERT_TRUE(def);
    ASSERT_EQ(def->GetRecords().size(), 2u) << "the second record is read after the first's extras";
    // The blend byte 0 becomes 1 by the range rule, and the empty filter list leaves no filter
    // object.
    EXPECT_EQ(def->GetRecords()[0].blendMode, 1);
    EXPECT_FALSE(def->GetRecords()[0].filters);
    EXPECT_EQ(def->GetRecords()[1].characterId, 8u);
}

TEST_F(ButtonDefinitionTest, AtMostFourFiltersStay) {
    swf::ButtonTag b;
    b.id = 10;
    b.records = {Record(7, 1), Record(8, 2)};
    // Six filters are written; the reader must consume all six even though it keeps four, or the
    // next record would be misread.
    for (int i = 0; i < 6; ++i) b.records[0].filters.push_back(swf::Filter::Blur(0x10000 * (i + 1), 0x10000));
    GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
    ASSERT_TRUE(def);
    ASSERT_EQ(def->GetRecords().size(), 2u);
    ASSERT_TRUE(def->GetRecords()[0].filters);
    EXPECT_EQ(def->GetRecords()[0].filters->Count, 4u);
    EXPECT_EQ(def->GetRecords()[1].characterId, 8u) << "the whole list was read past";
}

TEST_F(ButtonDefinitionTest, TransformsOfTheTwoTags) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        swf::ButtonTag b;
        b.id = 10;
        b.version = version;
        b.records = {Record(7, 1)};
        b.records[0].matrix = swf::Matrix::Translate(100, -40);
        b.records[0].cxform.hasMult = true;
        // A multiplier of 128 reads as 0.5, i.e. 128/256, but only DefineButton2 carries it;
        // version 1 keeps the identity 1.0.
        b.records[0].cxform.mult[3] = 128;
        GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
        ASSERT_TRUE(def);
        const GmvButtonRecord& r = def->GetRecords()[0];
        EXPECT_EQ(r.matrix.GetX(), 100.0f);
        EXPECT_EQ(r.matrix.GetY(), -40.0f);
        // DefineButton carries no colour transform.
        EXPECT_FLOAT_EQ(r.colorTransform.M[3][0], version == 1 ? 1.0f : 0.5f);
    }
}

TEST_F(ButtonDefinitionTest, DefineButtonHasOneConditionWithTheRestOfTheTag) {
    swf::ButtonTag b;
    b.id = 10;
    b.version = 1;
    b.records = {Record(7, 1)};
    b.actions = {0x07, 0x06, 0x00};
    GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
    ASSERT_TRUE(def);
    ASSERT_EQ(def->GetActions().size(), 1u);
    // DefineButton's trailing actions become one entry with condition 0x08, holding all three
    // bytes.
    EXPECT_EQ(def->GetActions()[0].conditions, 0x08u);
    ASSERT_EQ(def->GetActions()[0].actions.size(), 1u);
    EXPECT_EQ(Bytes(def->GetActions()[0].actions[0]), std::string("\x07\x06\x00", 3));
    EXPECT_FALSE(def->IsTrackAsMenu());
}

TEST_F(ButtonDefinitionTest, ConditionActionsOfDefineButton2) {
    swf::ButtonTag b;
    b.id = 10;
    b.trackAsMenu = true;
    b.records = {Record(7, 1)};
    // The second condition puts key code 18 in bits 9 to 15: 18 << 9 = 9216.
    b.conditions = {Cond(0x0004, {0x07, 0x00}), Cond(uint16_t(18 << 9), {0x06, 0x06, 0x00})};
    GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
    ASSERT_TRUE(def);
    EXPECT_TRUE(def->IsTrackAsMenu());
    ASSERT_EQ(def->GetActions().size(), 2u);
    EXPECT_EQ(def->GetActions()[0].conditions, 0x04u);
    EXPECT_EQ(Bytes(def->GetActions()[0].actions[0]), std::string("\x07\x00", 2));
    EXPECT_EQ(def->GetActions()[1].conditions, 18u << 9) << "the key code in bits 9 to 15";
    EXPECT_EQ(Bytes(def->GetActions()[1].actions[0]), std::string("\x06\x06\x00", 3))
        << "the last record's size 0 takes the actions to the end of the tag";
}

TEST_F(ButtonDefinitionTest, ActionOffsetZeroMeansNoConditions) {
    swf::ButtonTag b;
    b.id = 10;
    b.records = {Record(7, 1)};
    b.conditions = {Cond(0x0004, {0x07, 0x00})};
    // Offset 0 means no condition list follows, though the records are still read.
    b.actionOffset = 0;
    GmvButtonCharacterDef* def = Load({swf::DefineButton(b)});
    ASSERT_TRUE(def);
    EXPECT_TRUE(def->GetActions().empty());
    EXPECT_EQ(def->GetRecords().size(), 1u);
}

TEST_F(ButtonDefinitionTest, DamagedBodiesKeepWhatWasReadBefore) {
    struct Case {
        const char* name;
        void (*damage)(swf::ButtonTag&);
        size_t records;
        size_t conditions;
    } cases[] = {
        {"condition size 1", [](swf::ButtonTag& b) { b.conditions[1].size = 1; }, 1, 1},
        {"condition size 2", [](swf::ButtonTag& b) { b.conditions[1].size = 2; }, 1, 1},
        {"condition size 3", [](swf::ButtonTag& b) { b.conditions[1].size = 3; }, 1, 1},
        {"first condition size 3", [](swf::ButtonTag& b) { b.conditions[0].size = 3; }, 1, 0},
        {"condition size past the tag", [](swf::ButtonTag& b) { b.conditions[0].size = 0x7000; }, 1, 1},
        {"action offset past the tag", [](swf::ButtonTag& b) { b.actionOffset = 0x7000; }, 1, 0},
        {"records without terminator",
         [](swf::ButtonTag& b) {
             // Without a record terminator and with no conditions, the single record is still
             // kept.
             b.terminateRecords = false;
             b.conditions.clear();
         },
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swf::ButtonTag b;
        b.id = 10;
        b.records = {Record(7, 1)};
        // The undamaged body has three condition entries.
        b.conditions = {Cond(0x0004, {0x07, 0x00}), Cond(0x0008, {0x06, 0x00}), Cond(0x0001, {0x00})};
        c.damage(b);
        // The log is cleared so that each case sees only its own messages.
        ClearLog();
        // A shape after the button shows that the tag loop went on past the damage.
        GmvButtonCharacterDef* def = Load({swf::DefineButton(b), swf::DefineButton([] {
                                                                      swf::ButtonTag next;
                                                                      next.id = 11;
                                                                      next.records = {Record(9, 1)};
                                                                      return next;
                                                                  }())});
        ASSERT_TRUE(def);
        EXPECT_EQ(def->GetRecords().size(), c.records);
        EXPECT_EQ(def->GetActions().size(), c.conditions);
        GmvResolvedResource next;
        EXPECT_TRUE(binding->GetCharacterDef(11, &next) && next.Resource) << "the following tag was read";
    }
}

TEST_F(ButtonDefinitionTest, TooSmallConditionSizeIsAnError) {
    swf::ButtonTag b;
    b.id = 10;
    b.records = {Record(7, 1)};
    b.conditions = {Cond(0x0004, {0x07, 0x00}), Cond(0x0008, {0x06, 0x00})};
    // A first entry of size 2 logs one error but still yields the definition.
    b.conditions[0].size = 2;
    ASSERT_TRUE(Load({swf::DefineButton(b)}));
    EXPECT_EQ(Errors(), 1) << log->All();
}

TEST_F(ButtonDefinitionTest, ButtonsInsideASpriteAreNotRegistered) {
    swf::ButtonTag b;
    b.id = 10;
    b.records = {Record(7, 1)};
    // A button defined inside a sprite is absent from the movie's binding, so Load returns null
    // while the movie itself loads.
    EXPECT_FALSE(Load({swf::DefineSprite(20, {swf::DefineButton(b), swf::ShowFrameTag()})}));
    EXPECT_TRUE(binding) << "the movie loads";
}

TEST_F(ButtonDefinitionTest, ScalingGridReachesTheButtonDefinition) {
    swf::ButtonTag b;
    b.id = 10;
    b.records = {Record(7, 1)};
    // The grid rectangle is given as xmin 200, xmax 1800, ymin 400, ymax 1600.
    GmvButtonCharacterDef* def = Load({swf::DefineButton(b), swf::DefineScalingGrid(10, {200, 1800, 400, 1600})});
    ASSERT_TRUE(def);
    const GRect<float>* grid = def->GetScale9Grid();
    ASSERT_TRUE(grid);
    // x, y, width and height.
    EXPECT_EQ(grid->left, 200);
    EXPECT_EQ(grid->top, 400);
    // The right and bottom fields hold width and height: 1800 - 200 = 1600 and 1600 - 400 = 1200.
    EXPECT_EQ(grid->right, 1600);
    EXPECT_EQ(grid->bottom, 1200);
}

}  // namespace
