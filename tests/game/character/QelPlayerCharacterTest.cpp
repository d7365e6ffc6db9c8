// The player character class: its part slots, its seven extra states and their bindings,
// the controller it configures, the small accessors of the family and its deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/file/LogCapture.h"
#include "game/character/CharacterTestSupport.h"
#include "game/character/QelPlayerCharacter.h"

namespace {

using P = QelPlayerCharacter;

// A player that records its seven states' handlers.
class RecordingPlayer : public QelPlayerCharacter {
public:
// Each expansion overrides one state's three handlers so that every call records a label: "Begin
// X" for the begin handler, the bare name for the update handler and "End X" for the end handler.
#define REC(name)                                                   \
    void BeginState##name() override { calls.push_back("Begin " #name); } \
    void State##name() override { calls.push_back(#name); }          \
    void EndState##name() override { calls.push_back("End " #name); }
    // The list macro applies REC to each player state, so this class records every one of them
    // without naming them here.
    QEL_PLAYER_CHARACTER_STATES(REC)
#undef REC
    std::vector<std::string> calls;
};

// A local player below which one of the player's handlers is overridden.
class OverridingMyCharacter : public chartest::TestMyCharacter {
public:
    // Only the begin handler of the motion state is overridden, below the local player, to show
    // that the player's state object dispatches to the most-derived override.
    void BeginStateMotion() override { calls.push_back("my Begin Motion"); }
    std::vector<std::string> calls;
};

// Slots 12 to 19 and 26 to 29 hold no part object; every other slot holds one whose type equals
// its index, and most are plain parts.
TEST(QelPlayerCharacter, PartObjectsInTheirSlotsAndClasses) {
    P player;
    const std::string weapon = typeid(QelPlayerPartWeapon).name();
    const std::string plain = typeid(QelPlayerPart).name();
    // The loop covers 0 to kPartSlots - 1; index 33 is checked below as out of range, one past the
    // last slot.
    for (int32_t slot = 0; slot < P::kPartSlots; ++slot) {
        QelPlayerPart* part = player.GetPart(slot);
        if ((slot >= 12 && slot <= 19) || (slot >= 26 && slot <= 29)) {
            EXPECT_EQ(part, nullptr) << slot;
            continue;
        }
        ASSERT_NE(part, nullptr) << slot;
        // A part's type is its slot index, so GetPart(n)->GetPartType() == n for each filled slot.
        EXPECT_EQ(part->GetPartType(), slot);
        std::string expected = plain;
        // Slots 0 and 32 hold weapons; 1, 4, 5 and 7 hold the shield, armour, glove and boots
        // classes; everything else is a plain part.
        switch (slot) {
        case 0:
        case 32: expected = weapon; break;
        case 1: expected = typeid(QelPlayerPartShield).name(); break;
        case 4: expected = typeid(QelPlayerPartArmor).name(); break;
        case 5: expected = typeid(QelPlayerPartGlove).name(); break;
        case 7: expected = typeid(QelPlayerPartBoots).name(); break;
        default: break;
        }
        // typeid on the dereferenced part yields its dynamic class, so this checks which subclass
        // was built in each slot, not just the pointer type.
        EXPECT_EQ(typeid(*part).name(), expected) << slot;
        EXPECT_EQ(player.m_dwPartProto[slot], 0u);
    }
    // Both a negative index and one past the last slot give null instead of reading outside the
    // table.
    EXPECT_EQ(player.GetPart(-1), nullptr);
    EXPECT_EQ(player.GetPart(33), nullptr);
    // Slot 1 holds a shield, so GetWeaponPart answers null for it, while weapon slot 32 gives an
    // object.
    EXPECT_EQ(player.GetWeaponPart(1), nullptr);
    EXPECT_NE(player.GetWeaponPart(32), nullptr);
    // The show mask starts with every bit set, so every slot begins shown.
    EXPECT_EQ(player.m_dwPartShowMask, 0xFFFFFFFFu);
    EXPECT_EQ(player.GetTurnMode(), 2);
    EXPECT_EQ(player.GetCharKind(), QelBaseCharacter::kCharKindPlayer);
    EXPECT_EQ(player.m_bShowHelmet, 1);
    EXPECT_EQ(player.m_bWeaponShown, 1);
    EXPECT_EQ(player.m_wWeaponEffectSet, 0xFFFF);
    EXPECT_FLOAT_EQ(player.m_fJumpGravity, 31.4f);
    EXPECT_FLOAT_EQ(player.m_fRideJump[2], 6.7f);
    EXPECT_FLOAT_EQ(player.m_vTiltTarget.y, 1.0f);
    EXPECT_EQ(player.m_pVehicle, nullptr);
    EXPECT_EQ(player.m_pAdvent, nullptr);
    EXPECT_EQ(player.m_pWishDP, nullptr);
}

TEST(QelPlayerCharacter, SevenStatesBoundAndTheControllerPerLayer) {
    RecordingPlayer player;
    struct Row {
        P::PlayerStateObject object;
        uint16_t id;
        const char* name;
    };
    // Jump1, Jump2 and Jump3 share id 218, JumpNone has 217 and MoveStop uses 106, so ids alone do
    // not tell the jump states apart.
    const Row rows[] = {
        {P::kPlayerStateLoot, 213, "Loot"},         {P::kPlayerStateMotion, 214, "Motion"},
        {P::kPlayerStateJump1, 218, "Jump1"},       {P::kPlayerStateJump2, 218, "Jump2"},
        {P::kPlayerStateJumpNone, 217, "JumpNone"}, {P::kPlayerStateJump3, 218, "Jump3"},
        {P::kPlayerStateMoveStop, 106, "MoveStop"},
    };
    for (const Row& r : rows) {
        QelCharState& state = player.GetPlayerState(r.object);
        EXPECT_EQ(state.GetId(), r.id) << r.name;
        // Each state object points back at the character that owns it, which is how the state's
        // calls reach the handlers overridden in RecordingPlayer.
        EXPECT_EQ(state.GetOwner(), &player) << r.name;
        EXPECT_TRUE(state.IsLeavable() && state.GetLeaveDefault()) << r.name;
        // Clearing before each row makes the expected list hold only that state's three calls.
        player.calls.clear();
        // Begin, Update and End go through the owner's virtual handlers, so the record reads
        // "Begin X", "X", "End X" in exactly that order.
        state.Begin();
        state.Update();
        state.End();
        EXPECT_EQ(player.calls, (std::vector<std::string>{std::string("Begin ") + r.name, r.name,
                                                           std::string("End ") + r.name}));
    }
    EXPECT_FALSE(player.IsSingleRequestMode());
    // The move and action layers keep the base character's stay and no-action states, while the
    // jump layer both starts in and falls back to JumpNone.
    EXPECT_EQ(player.GetCurrentState(QelCharStateCtrl::kLayerMove), &player.GetState(QelBaseCharacter::kStateStay));
    EXPECT_EQ(player.GetDefaultState(QelCharStateCtrl::kLayerAction),
              &player.GetState(QelBaseCharacter::kStateActionNone));
    EXPECT_EQ(player.GetCurrentState(QelCharStateCtrl::kLayerJump), &player.GetPlayerState(P::kPlayerStateJumpNone));
    EXPECT_EQ(player.GetDefaultState(QelCharStateCtrl::kLayerJump), &player.GetPlayerState(P::kPlayerStateJumpNone));

    // The blocked sets: the base's, a motion refuses a jump, the riding jump refuses walking.
    EXPECT_TRUE(player.GetPlayerState(P::kPlayerStateMotion).Blocks(kCharStateJump));
    // Ids 103 to 106 and 108 are the walking ids that Jump3 refuses, in addition to whatever the
    // base blocks.
    for (uint16_t id : {103, 104, 105, 106, 108})
        EXPECT_TRUE(player.GetPlayerState(P::kPlayerStateJump3).Blocks(id)) << id;
    // Loot blocks nothing, so no request is refused because of it.
    EXPECT_TRUE(player.GetPlayerState(P::kPlayerStateLoot).Blocked().empty());
    EXPECT_TRUE(player.GetState(QelBaseCharacter::kStateDead).Blocks(kCharStateMove));

    // A motion request runs through the controller and is refused by nothing.
    player.calls.clear();
    // The request is queued through the controller and only takes effect in UpdateStates; the
    // boolean arguments are passed as they stand.
    ASSERT_TRUE(player.RequestState(&player.GetPlayerState(P::kPlayerStateMotion), true, true, false));
    player.UpdateStates();
    EXPECT_TRUE(player.IsSocialMotion());
    EXPECT_FALSE(player.IsSkillCasting());
    // Only the first record is checked, because updating may record more calls after "Begin
    // Motion".
    EXPECT_EQ(player.calls.front(), "Begin Motion");
}

TEST(QelPlayerCharacter, AnOverrideBelowTheLocalPlayerRunsThroughTheSameStateObject) {
    OverridingMyCharacter me;
    // The state is reached through the player's accessor, yet its owner is the derived object
    // itself.
    QelCharState& motion = me.GetPlayerState(P::kPlayerStateMotion);
    EXPECT_EQ(motion.GetOwner(), &me);
    motion.Begin();
    EXPECT_EQ(me.calls, std::vector<std::string>{"my Begin Motion"});
    // Slot 30 is filled in a local player too, since it is built as a player with the same part
    // table.
    EXPECT_EQ(me.GetPart(30)->GetPartType(), 30) << "a local player is a player with its parts";
}

TEST(QelPlayerCharacter, ClassSidesLevelsAndTheDeleteFlag) {
    chartest::TestCharacter c;
    struct Row {
        uint16_t changed, base, side;
    };
    // With no changed class the base class is returned unchanged (3→3, 4→4, 0→0); otherwise the
    // side comes from the changed class, as with 6 giving 2 and 5 giving 1.
    for (const Row& r : {Row{6, 1, 2}, Row{0, 3, 3}, Row{5, 2, 1}, Row{0, 4, 4}, Row{0, 0, 0}}) {
        c.m_nChangedClass = r.changed;
        c.m_nBaseClass = r.base;
        EXPECT_EQ(c.GetBaseCharClass(), r.side) << r.changed << "/" << r.base;
    }
    c.SetCharLevel(42);
    EXPECT_EQ(c.m_nLevel, 42);
    // The delete flag starts clear and MarkForDelete sets it.
    EXPECT_FALSE(c.IsMarkedForDelete());
    c.MarkForDelete();
    EXPECT_TRUE(c.IsMarkedForDelete());
}

TEST(QelPlayerCharacter, KeyMoveFlagsReadersInTheirOrder) {
    P player;
    using Setter = void (*)(P&, uint8_t);
    using Reader = uint8_t (*)(P&);
    // The setters store flags 0 to 5; the readers answer flags 1, 2, 3, 0, 4, 5.
    const Setter setters[] = {[](P& p, uint8_t v) { p.SetMoveKeyForward(v); },
                              [](P& p, uint8_t v) { p.SetMoveKeyLeft(v); },
                              [](P& p, uint8_t v) { p.SetMoveKeyRight(v); },
                              [](P& p, uint8_t v) { p.SetMoveKeyBackward(v); },
                              [](P& p, uint8_t v) { p.SetMoveKeyTurnLeft(v); },
                              [](P& p, uint8_t v) { p.SetMoveKeyTurnRight(v); }};
    // The readers are listed in a different order from the setters; readerFlag gives, for each
    // reader, the index of the setter of the same name, so reader 3 (forward) answers flag 0.
    const Reader readers[] = {[](P& p) { return p.IsMoveKeyLeft(); },     [](P& p) { return p.IsMoveKeyRight(); },
                              [](P& p) { return p.IsMoveKeyBackward(); }, [](P& p) { return p.IsMoveKeyForward(); },
                              [](P& p) { return p.IsMoveKeyTurnLeft(); }, [](P& p) { return p.IsMoveKeyTurnRight(); }};
    const int readerFlag[] = {1, 2, 3, 0, 4, 5};
    // For each flag the keys are cleared and only that flag is set, so exactly one reader must
    // answer 1 and the other five 0.
    for (int flag = 0; flag < 6; ++flag) {
        player.ClearMoveKeys();
        setters[flag](player, 1);
        for (int r = 0; r < 6; ++r) EXPECT_EQ(readers[r](player), readerFlag[r] == flag ? 1 : 0) << flag << r;
    }
    player.SetMoveKeyForward(1);
    EXPECT_EQ(player.IsMoveKeyForward(), 1) << "the fourth reader reads flag 0";
    player.ClearMoveKeys();
    for (const Reader r : readers) EXPECT_EQ(r(player), 0);
    // The latch is separate from the six move keys and has its own clear.
    player.m_bKeyMoveLatch = 1;
    player.ClearKeyMoveLatch();
    EXPECT_EQ(player.m_bKeyMoveLatch, 0);
}

TEST(QelPlayerCharacter, AccessorsOfThePlayerAndOfTheBase) {
    P player;
    chartest::TestCharacter base;
    struct Speed {
        uint32_t in;
        float rate;
    };
    // The stored rate is the input times 0.001f: 1000 gives 1.0, 0 gives 0, 65535 is computed
    // through double and rounded to float, and 4294967295 rounds to 4294967.5f.
    for (const Speed& s : {Speed{1000, 1.0f}, Speed{0, 0.0f}, Speed{65535, float(65535 * double(0.001f))},
                           Speed{4294967295u, 4294967.5f}}) {
        // SetActionSpeed returns its input unchanged, whatever rate it stores.
        EXPECT_EQ(player.SetActionSpeed(s.in), s.in);
        EXPECT_EQ(player.m_fActionSpeed, s.rate) << s.in;
    }
    // A zero tolerance makes this an exact check that the largest input left 4294967.5f stored.
    EXPECT_NEAR(player.m_fActionSpeed, 4294967.5f, 0.0f);
    // The player keeps the rank across the full byte range, while the base character ignores the
    // setter and always answers 0.
    for (uint8_t rank : {0, 1, 2, 3, 255}) {
        player.SetStatueRank(rank);
        base.SetStatueRank(rank);
        EXPECT_EQ(player.GetStatueRank(), rank);
        EXPECT_EQ(base.GetStatueRank(), 0);
    }
    // Mode 1 alone reads as a pet and mode 2 alone as IsMode2; modes 0 and 3 to 6 are neither.
    for (uint32_t mode = 0; mode <= 6; ++mode) {
        player.SetPlayerMode(mode);
        EXPECT_EQ(player.IsCharPet(), mode == 1) << mode;
        EXPECT_EQ(player.IsMode2(), mode == 2) << mode;
    }
    EXPECT_FALSE(base.IsCharPet());
    EXPECT_FALSE(base.IsMode2());
    EXPECT_EQ(player.GetTitleId(), 0);
    // The title id round-trips the full 16-bit value.
    player.SetTitleId(0xb001);
    EXPECT_EQ(player.GetTitleId(), 0xb001);
    player.SetAreaPass(true);
    player.ClearAreaPassFlag();
    EXPECT_FALSE(player.GetAreaPass());
    // Only the player stores double size; the base drops it.
    player.SetDoubleSize(true);
    base.SetDoubleSize(true);
    EXPECT_TRUE(player.IsDoubleSize());
    EXPECT_FALSE(base.IsDoubleSize());
    EXPECT_FALSE(player.IsControlledPlayer());

    chartest::TestMyCharacter me;
    me.m_nTodayGetDP = 1;
    me.m_nCumulateDP = 2;
    me.m_nUsableDP = 3;
    me.m_nTodayKillCount = 4;
    me.m_nCumulateKillCount = 5;
    me.m_nNextClassPoint = 6;
    using Query = uint32_t (*)(P&);
    // The queries take a P&, so a local player answers from its own fields while a plain player
    // answers 0.
    const Query queries[] = {[](P& p) { return p.GetCumulateDP(); },        [](P& p) { return p.GetTodayGetDP(); },
                             [](P& p) { return p.GetUsableDP(); },          [](P& p) { return p.GetCumulateKillCount(); },
                             [](P& p) { return p.GetTodayKillCount(); },    [](P& p) { return p.GetNextClassPoint(); }};
    // The values are listed in query order, which differs from the assignment order above:
    // cumulative DP 2, today's DP 1, usable 3, cumulative kills 5, today's kills 4, next class
    // point 6.
    const uint32_t mine[] = {2, 1, 3, 5, 4, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(queries[i](me), mine[i]) << i;
        EXPECT_EQ(queries[i](player), 0u) << i;
    }
}

TEST(QelPlayerCharacter, NarrowTextRefOfAnEmptyField) {
    const char field[8] = {};
    // The field is all zeros, so strnlen, bounded by the array size, gives a view of length 0.
    NarrowTextRef empty(std::string_view(field, strnlen(field, sizeof field)));
    const char* text = empty.CStr();
    EXPECT_STREQ(text, "");
    NarrowTextRef name(std::string_view("pc_demo.mbf"));
    EXPECT_STREQ(name.CStr(), "pc_demo.mbf");
    // Building a second reference leaves the first one's text unchanged.
    EXPECT_STREQ(empty.CStr(), "");
}

TEST(QelPlayerCharacter, DeletionThroughTheRootAndTheLoadingLine) {
    // LogCapture gathers the lines logged while the test runs, so destructor messages can be
    // searched.
    LogCapture log;
    std::unique_ptr<QelBaseCharacter> player = std::make_unique<P>();
    std::unique_ptr<QelBaseCharacter> me = std::make_unique<chartest::TestMyCharacter>();
    // Deleting through the base pointer with no background loading logs nothing from the player's
    // destructor.
    player.reset();
    me.reset();
    EXPECT_EQ(log.Lines().find("~QelPlayerCharacter"), std::string::npos);

    auto loading = std::make_unique<P>();
    loading->SetBgLoadingState(true);
    loading->AddPendingLoadRequest(7, 1);
    EXPECT_TRUE(loading->HasPendingLoadRequest(7));
    std::unique_ptr<QelBaseCharacter> root = std::move(loading);
    // With background loading on and request 7 pending, deletion through the root logs the
    // destructor line.
    root.reset();
    const std::string lines = log.Lines();
    const size_t at = lines.find("!!!! QelPlayerCharacter::~QelPlayerCharacter()");
    ASSERT_NE(at, std::string::npos);
    // Searching again after the first hit finds nothing, so the line is logged exactly once.
    EXPECT_EQ(lines.find("!!!! QelPlayerCharacter::~QelPlayerCharacter()", at + 1), std::string::npos);
}

}  // namespace

namespace {

TEST(QelPlayerCharacter, TheLobbysCopyTakesIdentityPartsAndCustomization) {
    QelPlayerCharacter source;
    source.m_NetKey = 7;
    source.m_strName = u"Hero";
    source.m_nLevel = 30;
    source.m_nListSlot = 2;
    source.m_nClassId = 0x120001;
    source.m_wFaceIndex = 3;
    source.m_wHairIndex = 4;
    source.m_bLobbyCharacter = 1;
    source.SetPartProto(QelPlayerPart::kSlotFace, 0x0B000001);
    source.SetPartProto(9, 0x0B000002);
    // The calls with -1 and kPartSlots use slots outside the table; the test goes on expecting the
    // stored protos to be unaffected.
    source.SetPartProto(-1, 5);
    source.SetPartProto(P::kPartSlots, 5);
    // No game data: the weapons keep their protos with kind 0.
    source.SetWeaponProto(0x060B0001);
    source.SetLeftHandWeaponProto(0x060A0002);
    source.m_pCustomize->SetHeightIndex(8);
    source.m_pCustomize->SetSecondColor(0xFF112233);
    // The name key joins the name and the net key with an underscore: "Hero" and 7 give "Hero_7".
    EXPECT_EQ(source.MakeNameKey(), u"Hero_7");
    EXPECT_EQ(source.GetPart(9)->GetProto(), 0x0B000002u) << "the part object holds the proto too";
    EXPECT_EQ(source.m_nWeaponKind, 0u);

    QelPlayerCharacter copy;
    // The copy takes identity, level, list slot, class, face and hair, the part protos (into the
    // part objects as well), the left-hand weapon proto and the customization values.
    copy.CopyCharacterInfo(source);
    EXPECT_EQ(copy.MakeNameKey(), u"Hero_7");
    EXPECT_EQ(copy.m_nLevel, 30);
    EXPECT_EQ(copy.m_nListSlot, 2);
    EXPECT_EQ(copy.m_nClassId, 0x120001u);
    EXPECT_EQ(copy.m_wFaceIndex, 3);
    EXPECT_EQ(copy.m_wHairIndex, 4);
    EXPECT_EQ(copy.m_dwPartProto[QelPlayerPart::kSlotWeapon], 0x060B0001u);
    EXPECT_EQ(copy.GetPart(QelPlayerPart::kSlotWeapon)->GetProto(), 0x060B0001u);
    EXPECT_EQ(copy.GetPart(QelPlayerPart::kSlotFace)->GetProto(), 0x0B000001u);
    EXPECT_EQ(copy.m_dwLeftHandWeaponProto, 0x060A0002u);
    EXPECT_EQ(copy.m_pCustomize->GetHeightIndex(), 8);
    EXPECT_EQ(copy.m_pCustomize->GetSecondColor(), 0xFF112233u);
    // The lobby flag is the one field set on the source that stays 0 in the copy.
    EXPECT_EQ(copy.m_bLobbyCharacter, 0) << "the lobby sets its own flag on what it makes";
}

// Whether a slot is drawn: an armour piece under a shown suit that hides it or under its
// shown costume piece is not; the suit and the costume pieces follow the show mask unless
// forced; other slots always are.
TEST(QelPlayerCharacter, CanShowPartByTheMasksAndTheCostumes) {
    constexpr uint32_t kAll = 0xFFFFFFFF;
    // Bit 11 is the suit slot, so kNoSuit shows everything but the suit.
    constexpr uint32_t kNoSuit = kAll & ~(1u << 11);
    const struct {
        const char* what;
        uint32_t showMask;
        int32_t costumeSlot;  // a costume stored there, 0 for none
        int32_t type;
        uint32_t hideMask;
        bool force, shown;
    } cases[] = {
        {"armour", kAll, 0, 4, 0, false, true},
        {"leggings the suit hides", kAll, 0, 9, 1u << 9, false, false},
        {"leggings the suit would hide, suit not shown", kNoSuit, 0, 9, 1u << 9, false, true},
        {"armour under its shown costume", kAll, 21, 4, 0, false, false},
        {"armour, its costume not shown", kAll & ~(1u << 21), 21, 4, 0, false, true},
        {"helmet, a costume on another slot", kAll, 22, 2, 0, false, true},
        {"suit shown by the mask", kAll, 0, 11, 0, false, true},
        {"suit not shown", kNoSuit, 0, 11, 0, false, false},
        {"suit forced", kNoSuit, 0, 11, 0, true, true},
        {"costume shown", kAll, 0, 21, 0, false, true},
        {"costume not shown", kAll & ~(1u << 21), 0, 21, 0, false, false},
        {"costume forced", kAll & ~(1u << 21), 0, 21, 0, true, true},
        {"costume whose pair the suit hides", kAll, 0, 25, 1u << 9, false, false},
        {"the same, suit not shown", kNoSuit, 0, 25, 1u << 9, false, true},
        {"face", 0, 0, 30, kAll, false, true},
    };
    for (const auto& c : cases) {
        // A fresh player per case keeps one case's mask and costume from leaking into the next.
        P player;
        player.m_dwPartShowMask = c.showMask;
        // The costume proto is written straight into the table, since CanShowPart only needs a
        // nonzero proto in the costume slot.
        if (c.costumeSlot) player.m_dwPartProto[size_t(c.costumeSlot)] = 0x06320004;
        EXPECT_EQ(player.CanShowPart(c.type, c.hideMask, c.force), c.shown) << c.what;
    }
}

TEST(QelPlayerCharacter, PairsArmourSlotsAndDefaultParts) {
    // Costume slots 20 to 25 pair with armour slots 2, 4, 5, 7, 8 and 9, and the mapping works
    // both ways.
    const std::pair<int32_t, int32_t> pairs[] = {{20, 2}, {21, 4}, {22, 5}, {23, 7}, {24, 8}, {25, 9}};
    for (const auto& [costume, armour] : pairs) {
        EXPECT_EQ(P::GetPairedPartType(costume), armour);
        EXPECT_EQ(P::GetPairedPartType(armour), costume);
        EXPECT_TRUE(P::IsArmourPartType(costume));
        // Every costume slot counts as armour, as does every paired armour slot except 4.
        EXPECT_EQ(P::IsArmourPartType(armour), armour != 4);
    }
    // Slots with no pair give -1 and are not armour, including -1 and weapon slot 32.
    for (int32_t other : {-1, 0, 1, 3, 11, 19, 26, 30, 31, 32}) {
        EXPECT_EQ(P::GetPairedPartType(other), -1) << other;
        EXPECT_FALSE(P::IsArmourPartType(other)) << other;
    }
    P player;
    player.m_dwDefaultPartProto = {0x71000001, 0x71000002, 0x71000003, 0x71000004};
    // The four defaults serve slots 4, 9, 5 and 7 in that order; costume slots 21 and 23 borrow
    // their pairs' defaults, and the other slots give 0.
    const std::pair<int32_t, uint32_t> defaults[] = {{4, 0x71000001}, {9, 0x71000002}, {5, 0x71000003},
                                                     {7, 0x71000004}, {21, 0x71000001}, {23, 0x71000004},
                                                     {2, 0},          {8, 0},          {20, 0}, {11, 0}};
    for (const auto& [type, proto] : defaults) EXPECT_EQ(player.GetDefaultPartProto(type), proto) << type;
    player.m_dwPartShowMask = 1u << 3;
    EXPECT_TRUE(player.IsPartShown(3));
    EXPECT_FALSE(player.IsPartShown(4));
    // Only bit 3 is set, and index 32 is answered false.
    EXPECT_FALSE(player.IsPartShown(32));
    // The mask is set to 7 beforehand to show that, with no suit, GetCostumeHideMask overwrites it
    // with 0 and also returns 0.
    uint32_t mask = 7;
    EXPECT_EQ(player.GetCostumeHideMask(&mask), 0u);
    EXPECT_EQ(mask, 0u) << "no suit: no hide mask";
}

}  // namespace
