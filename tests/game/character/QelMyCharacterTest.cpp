// The local player: its construction, its state requests, its class test, the base data it
// applies, its penalties, its receive time-out, HP and MP and its death.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cfxtool/CfxModel.h"
#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/text/Unicode.h"
#include "game/MovieTestSupport.h"
#include "game/character/QelCharBaseData.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemTypeIcon.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"
#include "game/options/QelGameOption.h"
#include "game/shell/ConsoleVar.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillFixtures.h"

namespace {

using Me = QelMyCharacter;
using B = QelBaseCharacter;

// A packet of `bytes` bytes (header word = length), fields written little-endian; what
// lies past its end is not written.
struct Packet {
    // The length word at offset 0 starts as the buffer size, and every other byte starts at 0.
    explicit Packet(size_t bytes) : b(bytes, 0) { U16(0, uint16_t(bytes)); }
    Packet& Put(size_t at, uint64_t v, size_t width) {
        // Writes width bytes low byte first and drops any byte past the end, so U32(size - 2, v)
        // writes only v's two low bytes.
        for (size_t i = 0; i < width && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
        return *this;
    }
    Packet& U16(size_t at, uint16_t v) { return Put(at, v, 2); }
    Packet& U32(size_t at, uint32_t v) { return Put(at, v, 4); }
    Packet& U64(size_t at, uint64_t v) { return Put(at, v, 8); }
    // The view points into b, so the Packet must outlive it.
    QelPacketView View() const { return QelPacketView(b.data(), b.size()); }
    std::vector<uint8_t> b;
};

// A penalty message: key, type, end time 2026-12-14 16:05, a reason of `stated` characters
// of which `text` is written.
Packet PenaltyPacket(uint32_t key, uint64_t type, std::u16string_view text, size_t stated, size_t bytes = 0) {
    // By default the buffer ends right after the written text, two bytes per character; a nonzero
    // bytes sets another size, and Put cuts whatever falls past it.
    Packet p(bytes ? bytes : Me::kPenaltyReasonAt + 2 * text.size());
    p.U32(Me::kPenaltyKeyAt, key).U64(Me::kPenaltyTypeAt, type);
    // Eight 16-bit end-time fields; PenaltyReasons reads back the first.
    const uint16_t end[8] = {2026, 12, 1, 14, 16, 5, 0, 0};
    for (size_t i = 0; i < 8; ++i) p.U16(Me::kPenaltyEndAt + 2 * i, end[i]);
    // The stated length may differ from the text written, so the reader can be checked against
    // lengths that do not match the packet.
    p.U16(Me::kPenaltyReasonLengthAt, uint16_t(stated));
    for (size_t i = 0; i < text.size(); ++i) p.U16(Me::kPenaltyReasonAt + 2 * i, text[i]);
    return p;
}

// A game in developer mode: a message without a text shows its id.
struct DeveloperGame {
    // Developer mode lets messages without text show their ids, which the chat checks match; the
    // destructor resets the switches so later tests start from the defaults.
    DeveloperGame() { GetProgramSwitches().developerMode = true; }
    ~DeveloperGame() { GetProgramSwitches().Reset(); }
    QelGame game;
};

// The window manager with a chat that records its lines and a recording notice movie.
class ChatGui : public QelGuiWindowMgr, public QelGuiChatWindowMgr {
public:
    // The object serves as both the window manager and its chat manager, holds the recording
    // notice movie, and installs itself as the global window manager.
    ChatGui() : notice(&noticeCalls) {
        m_pChatWindowMgr = this;
        m_pNoticeMovie = &notice;
        g_spGuiWindowMgr = this;
    }
    // Clears the global pointer so no later test reaches this destroyed object.
    ~ChatGui() override {
        m_pNoticeMovie = nullptr;
        g_spGuiWindowMgr = nullptr;
    }
    void AddChat(const MoString& text, int32_t type) override {
        // Records each line as its type, a space and the text in UTF-8, for example 3
        // IDS_PENALTY_MUTE_MSG.
        lines.push_back(std::to_string(type) + " " + plat::Utf16ToUtf8Lossy(text));
    }
    void AddChat(uint32_t, const MoString&, const MoString&, uint8_t, uint8_t, int32_t, uint8_t) override {}
    void OpenWorldChatInput() override {}
    MoString FilterText(const MoString& text) override { return text; }
    MoString MakeItemLinkString(QelItem*) override { return MoString(); }

    std::vector<std::string> lines;
    std::vector<std::string> noticeCalls;
    movietest::RecordingMovie notice;
};

TEST(QelMyCharacter, ConstructionValuesAndDeletionThroughTheRoot) {
    // Modes 0, 3 and 5 are each built and checked for the same starting values.
    for (uint32_t mode : {0u, 3u, 5u}) {
        auto me = std::make_unique<Me>(mode);
        EXPECT_EQ(me->GetPlayerMode(), mode);
        EXPECT_FLOAT_EQ(me->m_fLastRequestedYaw, 0.0698132f);
        EXPECT_EQ(me->m_bStatusBit13, 1);
        EXPECT_EQ(me->m_nSP, 0u);
        EXPECT_EQ(me->IsMoveKeyForward() | me->IsMoveKeyLeft() | me->IsMoveKeyRight() | me->IsMoveKeyBackward(), 0);
        // Also the lobby's previews answer as the local player.
        EXPECT_TRUE(me->IsControlledPlayer());
        EXPECT_TRUE(me->IsMyCharacter());
        // A held penalty makes the destruction below free a non-empty list.
        me->m_Penalties.push_back({});
        // Destroying through a QelBaseCharacter pointer reaches QelMyCharacter's destructor only
        // if the base destructor is virtual.
        std::unique_ptr<QelBaseCharacter> root(me.release());
        root.reset();
    }
}

TEST(QelMyCharacter, InitCharacterWithoutANodeAnswersFalse) {
    LogCapture log;
    Me me;
    me.m_Penalties.push_back({});
    // Without a node init fails, and the penalty list is left as it was.
    EXPECT_FALSE(me.InitLocalCharacter(nullptr));
    EXPECT_TRUE(log.Has("SceneNode NULL")) << log.Lines();
    EXPECT_TRUE(log.Has("155")) << log.Lines();
    EXPECT_EQ(me.m_Penalties.size(), 1u);
}

// A node: the Stay, ActionNone and JumpNone defaults and the penalties emptied; a second node
// is taken with the local player's own line. The scene's root owns both nodes.
TEST(QelMyCharacter, InitCharacterTwice) {
    LogCapture log;
    QelSceneNode root(u"root", nullptr);
    const auto child = [&](const char16_t* name) {
        return dynamic_cast<QelSceneNode*>(
            root.CreateChildNode(name, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
    };
    Me me;
    me.m_Penalties.push_back({});
    // A pending Move request beforehand does not change the defaults that init sets.
    me.RequestState(&me.GetState(B::kStateMove), true, false, false);
    QelSceneNode* first = child(u"me");
    EXPECT_TRUE(me.InitLocalCharacter(first));
    EXPECT_EQ(me.GetCharNode(), first);
    // A successful init empties the penalties, unlike the failed init in the test before.
    EXPECT_TRUE(me.m_Penalties.empty());
    EXPECT_EQ(me.GetDefaultState(QelCharStateCtrl::kLayerMove), &me.GetState(B::kStateStay));
    EXPECT_EQ(me.GetDefaultState(QelCharStateCtrl::kLayerAction), &me.GetState(B::kStateActionNone));
    EXPECT_FALSE(log.Has("m_pCharNode Non NULL!!"));
    QelSceneNode* second = child(u"me again");
    EXPECT_TRUE(me.InitLocalCharacter(second));
    EXPECT_EQ(me.GetCharNode(), second);
    // The second init replaces the node and warns that one was already set.
    EXPECT_TRUE(log.Has("QelMyCharacter::InitCharacter m_pCharNode Non NULL!!")) << log.Lines();
    EXPECT_FALSE(log.Has("QelPlayerCharacter::InitCharacter")) << log.Lines();
}

// The local player's loading: the camera height from the character height in both floats,
// Stay at once, and the skill, attack, casting, talk and deferred values cleared.
TEST(QelMyCharacter, LoadingSetsTheCameraHeightAndClearsTheActions) {
    LogCapture log;
    class HighMe : public Me {
    public:
        // A name-pad height of 20 is what yields the camera height of 16 in both entries below.
        HighMe() { m_fNamePadHeight = 20.0f; }
    } me;
    // Every flag that loading clears starts at 1 so each reset is visible.
    me.m_bUsingSkill = me.m_bNormalAttack = me.m_bCastReserved = me.m_bAttackReserved = me.m_bTalkScene = 1;
    me.m_nCastGauge = 700;
    me.m_vDeferredPos = {1.0f, 2.0f, 3.0f};
    me.m_DeferredDirKind = 2;
    // Move is requested first so the loading's switch to Stay shows as a change.
    me.RequestState(&me.GetState(B::kStateMove), true, false, false);
    me.LoadCharacterData(false);
    EXPECT_FLOAT_EQ(me.m_fCameraHeight[0], 16.0f);
    EXPECT_FLOAT_EQ(me.m_fCameraHeight[1], 16.0f);
    const QelCharState* stay = &me.GetState(B::kStateStay);
    // Stay may still be pending or already current; either shows the switch.
    EXPECT_TRUE(me.GetPendingState(QelCharStateCtrl::kLayerMove) == stay ||
                me.GetCurrentState(QelCharStateCtrl::kLayerMove) == stay);
    EXPECT_EQ(me.m_bUsingSkill | me.m_bNormalAttack | me.m_bCastReserved | me.m_bAttackReserved | me.m_bTalkScene, 0);
    EXPECT_EQ(me.m_nCastGauge, 0);
    EXPECT_FLOAT_EQ(me.m_vDeferredPos.x, 0.0f);
    EXPECT_EQ(me.m_DeferredDirKind, 0u);
}

TEST(QelMyCharacter, StateRequestsAsOneTable) {
    struct Case {
        const char* what;
        QelBaseCharacter::StateObject state;  // the requested state
        bool current;                          // make it current first
        bool immediate, check, reEnter;
        bool blocked;                          // the current action state blocks the id
        bool answer;
        bool pending;                          // it becomes its layer's pending state
    };
    using B = QelBaseCharacter;
    // Immediate requests succeed and become pending, except an already-current state asked with
    // reEnter 0; otherwise a blocking action state refuses only when the check flag is set, and
    // then nothing becomes pending.
    const Case cases[] = {
        {"at once, movement", B::kStateMove, false, true, true, false, false, true, true},
        {"at once, action", B::kStateDead, false, true, true, false, true, true, true},
        {"at once, already current, flag 0", B::kStateStay, true, true, false, false, false, true, false},
        {"at once, already current, flag 1", B::kStateStay, true, true, false, true, false, true, true},
        {"not at once, blocked with the test", B::kStateMove, false, false, true, false, true, false, false},
        {"not at once, not blocked", B::kStateMove, false, false, true, false, false, true, true},
        {"not at once, blocked without the test", B::kStateMove, false, false, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        Me me;
        QelCharState& action = *me.GetCurrentState(QelCharStateCtrl::kLayerAction);
        // The action state's blocked set gets the requested id only in blocked cases, and it is
        // emptied at the end of each case.
        if (c.blocked) action.Blocked().insert(me.GetState(c.state).GetId());
        QelCharState& state = me.GetState(c.state);
        const auto layer = QelCharStateCtrl::LayerOf(state.GetId());
        if (!c.current) {
            ASSERT_NE(me.GetCurrentState(layer), &state) << c.what;
        }
        // The current state is made unleavable first; an immediate request must make it leavable
        // again.
        me.GetCurrentState(layer)->SetLeavable(false);
        EXPECT_EQ(me.RequestState(&state, c.immediate, c.check, c.reEnter), c.answer) << c.what;
        EXPECT_EQ(me.GetPendingState(layer) == &state, c.pending) << c.what;
        // The reEnter argument is stored on the state in every case.
        EXPECT_EQ(state.IsReEnter(), c.reEnter) << c.what;
        if (c.immediate) {
            EXPECT_TRUE(me.GetCurrentState(layer)->IsLeavable()) << c.what;
        }
        action.Blocked().clear();
    }
    // A state of no layer changes nothing.
    Me me;
    // kCharStateMoveSkillUseStip belongs to no layer, so the request answers true and leaves every
    // layer without a pending state.
    QelCharState loose;
    loose.SetId(kCharStateMoveSkillUseStip);
    EXPECT_TRUE(me.RequestState(&loose, true, true, false));
    for (int layer = 0; layer < QelCharStateCtrl::kLayers; ++layer)
        EXPECT_EQ(me.GetPendingState(QelCharStateCtrl::Layer(layer)), nullptr);
}

TEST(QelMyCharacter, CharClassAsOneTable) {
    struct Case {
        uint16_t base, changed, asked;
        bool answer;
    };
    // In these rows the answer is yes when asked equals the base class or a nonzero changed class:
    // base 4 with 8 answers yes to 4 and 8, base 4 with 0 answers no to 8.
    const Case cases[] = {
        {1, 0, 1, true},  {1, 0, 2, false}, {1, 5, 1, true},  {1, 5, 5, true},
        {1, 0, 5, false}, {2, 6, 1, false}, {2, 6, 2, true},  {3, 7, 7, true},
        {4, 8, 8, true},  {4, 8, 4, true},  {4, 0, 8, false}, {2, 6, 6, true},
    };
    for (const Case& c : cases) {
        Me me;
        me.m_nBaseClass = c.base;
        me.m_nChangedClass = c.changed;
        EXPECT_EQ(me.IsCharClass(c.asked), c.answer) << c.base << " " << c.changed << " " << c.asked;
    }
}

TEST(QelMyCharacter, BaseDataFromTheZoneServersPacket) {
    // A full-size packet with chosen values at the offsets QelCharBaseData::Read takes them from;
    // fields left out stay 0.
    Packet p(QelCharBaseData::kPacketBytes);
    p.U32(4, 77).U32(8, 200).U32(12, 0x05010001).U32(16, 4);
    // The name is stored whole, while the display name drops the GM_ prefix and gives Hero.
    const std::u16string name = u"GM_Hero";
    for (size_t i = 0; i < name.size(); ++i) p.U16(20 + 2 * i, name[i]);
    // Offsets 112 and 116 end up as the height and width indexes: 14 comes out as 10, the top that
    // the cut-packet test allows, and 3 is kept.
    p.U16(100, 11).U16(102, 12).U32(104, 0xff112233).U32(108, 0xff445566).U32(112, 14).U32(116, 3);
    p.U32(120, 21).U32(124, 22).U32(128, 23).U32(132, 24);
    // Offsets 140 and 144 become the x and z of m_vInfoPos, and 150 the base class.
    p.U16(140, 100).U16(142, 5).U16(144, 300).U16(150, 2);
    p.b[154] = 9;
    // The level sits at the odd offset 163 and the two words after it at 167 and 169, so the
    // reader cannot assume aligned fields.
    p.U32(163, 20).U16(167, 31).U16(169, 32).U32(176, 41).U32(180, 42).U32(188, 43).U32(192, 44);
    // The constructor's 1 in m_bStatusBit13 becomes 0 here, while m_bStatusBit18 becomes 1.
    p.U32(196, 0x1000 | 0x40000);
    // The six HP and MP words are written out of order, yet each value lands in its own field: HP
    // 90 from 200 and its maximum 120 from 216.
    p.U32(200, 90).U32(216, 120).U32(208, 7).U32(204, 30).U32(220, 60).U32(212, 8);
    Me me;
    me.ApplyBaseData(QelCharBaseData::Read(p.View()));
    EXPECT_EQ(me.m_NetKey, 77u);
    EXPECT_EQ(me.m_nAccountValue, 200u);
    EXPECT_EQ(me.m_nProto, 0x05010001u);
    EXPECT_EQ(me.m_uClassValue, 4u);
    EXPECT_EQ(me.m_bClassFlag, 1);
    EXPECT_EQ(me.m_strName, u"GM_Hero");
    EXPECT_EQ(me.m_strDisplayName, u"Hero");
    EXPECT_EQ(me.m_nBaseDataValues[0], 11);
    EXPECT_EQ(me.m_nBaseDataValues[1], 12);
    ASSERT_NE(me.m_pCustomize, nullptr);
    EXPECT_EQ(me.m_pCustomize->GetHeightIndex(), 10);
    EXPECT_EQ(me.m_pCustomize->GetWidthIndex(), 3);
    EXPECT_EQ(me.m_aCharValues, (std::array<uint32_t, 4>{21, 22, 23, 24}));
    EXPECT_FLOAT_EQ(me.m_vInfoPos.x, 100.0f);
    EXPECT_FLOAT_EQ(me.m_vInfoPos.z, 300.0f);
    EXPECT_EQ(me.m_nBaseClass, 2);
    EXPECT_EQ(me.m_nKind, 9);
    EXPECT_EQ(me.m_nLevel, 20);
    EXPECT_EQ(me.m_uInfoWord, 31u);
    EXPECT_EQ(me.m_nSkillPoint, 32u);
    EXPECT_EQ(me.m_uCashPoint, 44u);
    EXPECT_EQ(me.m_nHP, 90u);
    EXPECT_EQ(me.m_nMaxHP, 120u);
    EXPECT_EQ(me.m_uHPExtra, 7u);
    EXPECT_EQ(me.m_nMP, 30u);
    EXPECT_EQ(me.m_nMaxMP, 60u);
    EXPECT_EQ(me.m_uMPExtra, 8u);
    EXPECT_EQ(me.m_wWeaponSet, 1);
    EXPECT_EQ(me.m_bStatusBit13, 0);
    EXPECT_EQ(me.m_bStatusBit18, 1);
    EXPECT_EQ(me.m_bInfoReceived, 1);
}

TEST(QelMyCharacter, BaseDataCutAndFlippedIsReadWithinThePacket) {
    Packet whole(QelCharBaseData::kPacketBytes);
    // Every byte after the header gets i * 37 mod 256, so each cut ends on varied data.
    for (size_t i = 4; i < whole.b.size(); ++i) whole.b[i] = uint8_t(i * 37);
    // A fixed seed repeats the same flips on every run.
    std::mt19937 random(88);
    // Reading must stay inside the buffer at every length, from 0 bytes up to the whole packet.
    for (size_t length = 0; length <= whole.b.size(); ++length) {
        std::vector<uint8_t> cut(whole.b.begin(), whole.b.begin() + long(length));
        // The header is rewritten to the cut length so it agrees with the buffer, and then one
        // random bit is flipped.
        if (length >= 2) cut[0] = uint8_t(length), cut[1] = uint8_t(length >> 8);
        if (!cut.empty()) cut[random() % cut.size()] ^= uint8_t(1u << (random() % 8));
        Me me;
        me.ApplyBaseData(QelCharBaseData::Read(QelPacketView(cut.data(), cut.size())));
        EXPECT_LE(me.m_pCustomize->GetHeightIndex(), 10);
    }
}

TEST(QelMyCharacter, PenaltiesAsOneTable) {
    constexpr uint32_t kKey = 41;
    struct Step {
        bool add;
        uint32_t key;
        uint64_t type;
        std::u16string reason;
        std::vector<std::string> chat;  // the lines this step adds
        size_t held;                    // penalties held afterwards
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Type 0x808 is 0x800 | 0x8: it announces the mute like 8 and 2048 alone, but removing it
    // gives no chat line; a second add with the same key and type adds no line and still holds one
    // entry.
    const Case cases[] = {
        {"0x808 announces once, again only the end time",
         {{true, kKey, 0x808, u"spam", {"3 IDS_PENALTY_MUTE_MSG"}, 1}, {true, kKey, 0x808, u"spam", {}, 1}}},
        {"removing 0x808 without the chat line", {{true, kKey, 0x808, u"x", {"3 IDS_PENALTY_MUTE_MSG"}, 1}, {false, kKey, 0x808, u"", {}, 0}}},
        {"exactly 8", {{true, kKey, 8, u"x", {"3 IDS_PENALTY_MUTE_MSG"}, 1}, {false, kKey, 8, u"", {"3 IDS_ZONE_ENABLE_CHATTING"}, 0}}},
        {"exactly 2048",
         {{true, kKey, 2048, u"x", {"3 IDS_PENALTY_MUTE_MSG"}, 1}, {false, kKey, 2048, u"", {"3 IDS_ZONE_ENABLE_CHATTING"}, 0}}},
        {"a ban says nothing", {{true, kKey, 1, u"x", {}, 1}, {false, kKey, 1, u"", {}, 0}}},
        {"another key is ignored", {{true, kKey + 1, 8, u"x", {}, 0}}},
        {"removing what is not held", {{false, kKey, 2, u"", {}, 0}}},
    };
    // Developer mode makes the chat lines carry ids such as IDS_PENALTY_MUTE_MSG.
    DeveloperGame developer;
    for (const Case& c : cases) {
        // A fresh chat and character for each case keep one case's lines and penalties out of the
        // next.
        ChatGui gui;
        Me me;
        me.m_NetKey = kKey;
        for (const Step& s : c.steps) {
            const size_t before = gui.lines.size();
            const Packet p = PenaltyPacket(s.key, s.type, s.reason, s.reason.size());
            // Add steps go through AddPenalty, removal steps through AddPenaltyWithTarget.
            if (s.add)
                me.AddPenalty(p.View());
            else
                me.AddPenaltyWithTarget(p.View());
            // Only the lines this step produced are compared.
            const std::vector<std::string> added(gui.lines.begin() + long(before), gui.lines.end());
            EXPECT_EQ(added, s.chat) << c.what;
            EXPECT_EQ(me.m_Penalties.size(), s.held) << c.what;
        }
    }
    Me me;
    me.m_NetKey = kKey;
    me.AddPenalty(PenaltyPacket(kKey, 8, u"", 0).View());
    EXPECT_FALSE(me.HasPenalty(3));
    EXPECT_TRUE(me.HasPenalty(8));
    me.AddPenalty(PenaltyPacket(kKey, 0xFFFFFFFFFFFFFFFFull, u"", 0).View());
    EXPECT_TRUE(me.HasPenalty(-1));
}

TEST(QelMyCharacter, PenaltyReasons) {
    constexpr uint32_t kKey = 5;
    // 2000 characters run past the 1023 that the reason keeps.
    const std::u16string longReason(2000, u'r');
    struct Case {
        const char* what;
        Packet packet;
        size_t reasonLength;
        uint16_t year;
    };
    // A stated length of 500 with three characters present reads only those three; the last row's
    // packet ends at the length field, so Put drops both the stated 9 and the text, and the
    // default text is used.
    const Case cases[] = {
        {"empty: the default text", PenaltyPacket(kKey, 1, u"", 0), std::u16string(u"IDS_PENALTY_USER").size(), 2026},
        {"as stated", PenaltyPacket(kKey, 1, u"abc", 3), 3, 2026},
        {"stated past the packet's end", PenaltyPacket(kKey, 1, u"abc", 500), 3, 2026},
        {"2000 characters: cut at 1023", PenaltyPacket(kKey, 1, longReason, longReason.size()), 1023, 2026},
        {"no reason field", PenaltyPacket(kKey, 1, u"", 9, Me::kPenaltyReasonLengthAt), std::u16string(u"IDS_PENALTY_USER").size(), 2026},
    };
    DeveloperGame developer;
    for (const Case& c : cases) {
        Me me;
        me.m_NetKey = kKey;
        me.AddPenalty(c.packet.View());
        ASSERT_EQ(me.m_Penalties.size(), 1u) << c.what;
        // In developer mode the default reason is the id IDS_PENALTY_USER, so its length is that
        // of the id.
        EXPECT_EQ(me.m_Penalties[0].reason.size(), c.reasonLength) << c.what;
        // The end time is read the same whatever happens to the reason.
        EXPECT_EQ(me.m_Penalties[0].endTime[0], c.year) << c.what;
    }
}

TEST(QelMyCharacter, PenaltyMessagesCutAndFlipped) {
    ChatGui gui;
    const Packet whole = PenaltyPacket(9, 0x808, u"a reason of some length", 23);
    std::mt19937 random(36);
    // Each length from 0 to the whole packet is tried once as cut and twice with a random bit
    // flipped.
    for (size_t length = 0; length <= whole.b.size(); ++length) {
        for (int flip = 0; flip < 3; ++flip) {
            std::vector<uint8_t> cut(whole.b.begin(), whole.b.begin() + long(length));
            if (length >= 2) cut[0] = uint8_t(length), cut[1] = uint8_t(length >> 8);
            if (flip && !cut.empty()) cut[random() % cut.size()] ^= uint8_t(1u << (random() % 8));
            Me me;
            me.m_NetKey = 9;
            const QelPacketView view(cut.data(), cut.size());
            // Adding the same bytes twice and removing once must leave at most one penalty,
            // whatever the bytes hold.
            me.AddPenalty(view);
            me.AddPenalty(view);
            me.AddPenaltyWithTarget(view);
            EXPECT_LE(me.m_Penalties.size(), 1u);
        }
    }
}

TEST(QelMyCharacter, ReceiveTimeOut) {
    // The test clock starts at 50000 and moves forward through Advance.
    plat::TestClock clock(50000);
    DeveloperGame developer;
    QelGame& game = developer.game;
    ChatGui gui;
    Me me;
    ConsoleVar& wait = LastRecvPacketWaitTimeVar();
    // The wait setting defaults to 10000, the span compared below.
    ASSERT_EQ(wait.Int32(), 10000);
    g_LastRecvPacketTime = plat::TimeGetTime();
    clock.Advance(10000);
    // Exactly 10000 since the last packet is not yet over and one more is, so the comparison is
    // strictly greater.
    EXPECT_FALSE(me.CheckRecvTimeOver());
    EXPECT_TRUE(gui.noticeCalls.empty());
    clock.Advance(1);
    EXPECT_TRUE(me.CheckRecvTimeOver());
    // Asked again while over, it answers true without opening the notice a second time.
    EXPECT_TRUE(me.CheckRecvTimeOver());
    // The notice once per time-out.
    EXPECT_EQ(gui.noticeCalls, (std::vector<std::string>{"SetNoticeText(IDS_PACKET_RECV_TIME_OVER)", "NoticeDlgOpen()"}));
    // A packet: the next frame recovers.
    g_LastRecvPacketTime = plat::TimeGetTime();
    // A fresh receive time lets the next frame clear both flags and close the notice.
    me.UpdateFrame();
    EXPECT_EQ(me.m_bRecvTimedOut, 0);
    EXPECT_EQ(me.m_bRecvTimeOverNoticed, 0);
    EXPECT_EQ(gui.noticeCalls.back(), "NoticeDlgClose()");
    // The zone's block.
    me.m_bBlockActions = 1;
    // m_bBlockActions alone makes the answer true, although a packet has just arrived.
    EXPECT_TRUE(me.CheckRecvTimeOver());
    me.m_bBlockActions = 0;
    // A lost connection answers at once and shows nothing.
    gui.noticeCalls.clear();
    clock.Advance(20000);
    // A lost connection answers true without a notice, 20000 after the last packet.
    game.m_bConnectionLost = 1;
    EXPECT_TRUE(me.CheckRecvTimeOver());
    EXPECT_TRUE(gui.noticeCalls.empty());
    game.m_bConnectionLost = 0;
    // It is still over with the connection back, since 20000 exceeds the wait.
    EXPECT_TRUE(me.CheckRecvTimeOver());
    me.ResetRecvTimeOver();
    EXPECT_EQ(g_LastRecvPacketTime, plat::TimeGetTime());
    EXPECT_EQ(me.m_bRecvTimedOut | me.m_bRecvTimeOverNoticed, 0);
    EXPECT_FALSE(me.CheckRecvTimeOver());
}

TEST(QelMyCharacter, HitPointsManaAndDeath) {
    Me me;
    me.UpdateHP(50, 100, 3);
    me.UpdateMP(20, 0, 4);
    EXPECT_EQ(me.m_nHP, 50u);
    EXPECT_EQ(me.m_nMaxHP, 100u);
    EXPECT_EQ(me.m_uHPExtra, 3u);
    EXPECT_EQ(me.m_nMP, 20u);
    EXPECT_EQ(me.m_uMPExtra, 4u);
    // 50 + 80 = 130 is capped at the maximum of 100.
    me.IncreaseHPAndRefresh(80);
    EXPECT_EQ(me.m_nHP, 100u);
    // 20 - 30 stops at 0 rather than wrapping the unsigned value.
    me.DecreaseMPAndRefresh(30);
    EXPECT_EQ(me.m_nMP, 0u);
    me.m_bDeadFlag = 1;
    me.IncreaseHPAndRefresh(10);
    // With the dead flag set, 100 - 30 = 70; the increase of 10 would be lost to the 100 cap
    // either way.
    me.DecreaseHPAndRefresh(30);
    EXPECT_EQ(me.m_nHP, 70u);
    EXPECT_EQ(me.m_uHPExtra, 3u);

    // Dead is requested only at HP 0 and when it is not current.
    Me alive;
    // With 1 HP left the death is confirmed but Dead is not requested.
    alive.UpdateHP(1, 10, 0);
    alive.ReceiveDeath();
    EXPECT_EQ(alive.m_bDeathConfirmed, 1);
    EXPECT_EQ(alive.GetPendingState(QelCharStateCtrl::kLayerAction), nullptr);
    Me dying;
    // A new character starts at 0 HP, so the same call requests Dead.
    dying.ReceiveDeath();
    EXPECT_EQ(dying.GetPendingState(QelCharStateCtrl::kLayerAction), &dying.GetState(QelBaseCharacter::kStateDead));
}

TEST(QelMyCharacter, ForcedDeathAndStart) {
    LogCapture log;
    Me me;
    me.UpdateHP(40, 100, 2);
    // Forced death takes HP from 40 to 0 and requests Dead.
    me.OnMsgForceDead(true);
    EXPECT_EQ(me.m_bForcedDeath, 1);
    EXPECT_EQ(me.m_bDeathConfirmed, 1);
    EXPECT_EQ(me.m_nHP, 0u);
    EXPECT_EQ(me.GetPendingState(QelCharStateCtrl::kLayerAction), &me.GetState(QelBaseCharacter::kStateDead));
    EXPECT_TRUE(log.Has("===== QelMyCharater::OnMsgForceDead() !!!! =====")) << log.Lines();

    // Without a connection the start request is not sent; ActionNone, already current, is
    // only made leavable.
    Me starting;
    starting.GetCurrentState(QelCharStateCtrl::kLayerAction)->SetLeavable(false);
    starting.OnMsgStart();
    EXPECT_TRUE(log.Has("QelMyCharacter::OnMsgStart()")) << log.Lines();
    EXPECT_EQ(starting.GetPendingState(QelCharStateCtrl::kLayerAction), nullptr);
    EXPECT_TRUE(starting.GetCurrentState(QelCharStateCtrl::kLayerAction)->IsLeavable());
}

// Counts what the effect files of a proto row ask of the effect resource manager.
class CountingFxRsc : public QelFxRscMgr {
public:
    // Records each name asked for, then loads it the usual way.
    QelRscHandle<QelRsc> Load(const MoString& name) override {
        names.push_back(plat::Utf16ToUtf8Lossy(name));
        return QelFxRscMgr::Load(name);
    }
    std::vector<std::string> names;
};

// The effect files of the proto row's resource record: registered under their ids by rows of
// kind 1 (an Fx effect for a ".cfx" file, found whatever the case of its name; a particle node
// otherwise), and loaded once each, lower-cased, by the preload.
TEST(QelMyCharacter, TheProtoRowsEffectFiles) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    CountingFxRsc effects;
    QelFxManager fx;
    cfx::Effect glow;
    glow.name = u"glow";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    glow.root = root;
    const std::shared_ptr<MoVDFile> archive =
        disks.AddVDisk(rsc_test::Archive(dir, "Fx.mvd", {rsc_test::File(u"custom\\glow.cfx", cfx::Write(glow).bytes)}));
    effects.AddSearchDir(archive, u"vdisk root\\custom\\");
    skillfix::GameData data;
    // Row 1 (kind 1) and row 2 (kind 2) link resource record 1; row 3 (kind 1) links none.
    for (const uint16_t key : {1, 2, 3}) data.Row(0x0501, key)[SfCharRow::kKind] = key == 2 ? 2 : 1;
    data.Link(0x0501, 1, uint8_t(SfCharRow::kResourceLink), 1);
    data.Link(0x0501, 2, uint8_t(SfCharRow::kResourceLink), 1);
    data.Row(SfCharResRow::kTable, 1);
    // Effect rows 5 and 6 carry ids 3 and 4 and mixed-case file names, and both hang off resource
    // record 1.
    const std::pair<uint16_t, std::string> files[] = {{3, "Glow.cfx"}, {4, "Spark.psb"}};
    for (uint16_t i = 0; i < 2; ++i) {
        std::vector<uint8_t>& entry = data.Row(SfCharEffectRow::kTable, uint16_t(5 + i));
        skillfix::GameData::Put(entry, SfCharEffectRow::kId, files[i].first);
        // The narrow name is copied byte by byte into the row's file field.
        std::copy(files[i].second.begin(), files[i].second.end(), entry.begin() + SfCharEffectRow::kFile);
        data.Link(SfCharResRow::kTable, 1, uint8_t(SfCharResRow::kEffectLink), uint16_t(5 + i));
    }
    // Any game data left by another test is dropped before this image is loaded, and again at the
    // end.
    SfBaseCtrl::DestroyCurrent();
    ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    struct Case {
        uint16_t key;
        bool registered;
        std::vector<std::string> preloaded;
    };
    const Case cases[] = {
        {1, true, {"glow.cfx", "spark.psb"}},
        {2, false, {"glow.cfx", "spark.psb"}},
        {3, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Me me;
        me.SetCharNode(new QelSceneNode(u"me", nullptr));
        // The proto puts table 0x0501 in the high 16 bits and the row key in the low ones.
        me.m_nProto = 0x05010000u | c.key;
        me.RegisterNamedEffects();
        // Only the kind-1 row with a resource link registers id 3, named by the id, an underscore
        // and the file name as written.
        QelFxUserController* registered = me.GetEffectMgr()->FindEffect(3);
        EXPECT_EQ(registered != nullptr, c.registered);
        if (registered) {
            EXPECT_EQ(me.GetEffectMgr()->FindFxByName(u"3_Glow.cfx"), registered);
        }
        EXPECT_EQ(me.GetEffectMgr()->FindEffect(4), nullptr) << "no such particle file";
        effects.names.clear();
        // Preload asks once for each linked file, lower-cased, for either kind; row 3 links
        // nothing and asks for nothing.
        me.PreloadEffects();
        EXPECT_EQ(effects.names, c.preloaded);
    }
    SfBaseCtrl::DestroyCurrent();
}

// The skill usability refresh: the proto with the given MP, then every skill icon with the
// current MP; the lobby's previews (modes above 1) refresh nothing.
TEST(QelMyCharacter, SkillUsabilityRefreshesInModesZeroAndOne) {
    constexpr uint32_t kStrike = 0x070a0001, kKick = 0x070a0002;
    QelItemManager items;
    // Two skill items whose type groups are the icons checked below.
    for (const uint32_t proto : {kStrike, kKick}) ASSERT_TRUE(items.InsertItem(QelItemFactory::Create(proto, proto & 0xFF), proto));
    QelItemTypeIcon* strike = items.FindTypeGroup(kStrike);
    QelItemTypeIcon* kick = items.FindTypeGroup(kKick);
    for (const uint32_t mode : {0u, 1u, 3u, 5u}) {
        SCOPED_TRACE(mode);
        Me me(mode);
        me.m_nMP = 70;
        // -1 marks an icon that the refresh has not touched.
        strike->m_nUsableMp = kick->m_nUsableMp = -1;
        me.RefreshSkillUsability(kStrike, 30);
        // In modes 0 and 1 both icons end at 70: the later pass with the current MP overwrites the
        // 30 given for strike.
        const int32_t refreshed = mode <= 1 ? 70 : -1;
        EXPECT_EQ(strike->m_nUsableMp, refreshed);
        EXPECT_EQ(kick->m_nUsableMp, refreshed);
    }
}

TEST(QelMyCharacter, SmallOperations) {
    plat::TestClock clock(1000);
    Me me;
    me.SetPendingRequest(7, 9);
    // The third entry is the clock's time when the request was set, 1000 here.
    EXPECT_EQ(me.m_PendingRequest, (std::array<uint32_t, 3>{7, 9, 1000}));
    me.SetPendingSkill(0x07000001, 4);
    EXPECT_EQ(me.m_PendingRequest[0], 0x07000001u);
    me.SetWeaponSwapState(1);
    EXPECT_EQ(me.m_wWeaponSwapState, 1);
    me.UpdateSpeedRatio(0);
    // In these two calls the ratio is one more than the argument.
    EXPECT_FLOAT_EQ(me.m_fMoveSpeedRatio, 1.0f);
    me.UpdateSpeedRatio(1);
    EXPECT_FLOAT_EQ(me.m_fMoveSpeedRatio, 2.0f);
    me.SetMoveKeyForward(1);
    me.SetMoveKeyTurnLeft(1);
    // PrepareZoneMove releases the held move keys, turning included.
    me.PrepareZoneMove();
    EXPECT_EQ(me.IsMoveKeyForward() | me.IsMoveKeyTurnLeft(), 0);
    me.OnClassChanged(3);
    EXPECT_EQ(me.m_nBaseClass, 3);
    me.OnClassChanged(7);
    EXPECT_EQ(me.m_nBaseClass, 3);
    me.m_bSwapButtonDisabled = 1;
    me.EnableSwapButton();
    EXPECT_EQ(me.m_bSwapButtonDisabled, 0);
}

// A local player of any kind, with its name-pad node and height reachable.
class PadMe : public Me {
public:
    explicit PadMe(uint8_t kind = kCharKindPlayer) : kind_(kind) {}
    // Overriding the kind lets one test cover the pad rules for each kind of character.
    uint8_t GetCharKind() override { return kind_; }
    void SetHeight(float height) { m_fNamePadHeight = height; }
    QelSceneNode* PadNode() const { return m_pNamePadNode; }

private:
    uint8_t kind_;
};

TEST(QelMyCharacter, TheNamePadIsMadeOnceAndFollowsTheOptions) {
    DeveloperGame developer;
    QelGUIRootContainer root;
    QelGameOption options;
    PadMe nameless;
    nameless.SetCharNode(new QelSceneNode(u"nameless", nullptr));
    nameless.InitNamePad(false);
    EXPECT_EQ(nameless.PadNode(), nullptr) << "no name, no pad";
    EXPECT_EQ(nameless.m_pNamePad, nullptr);

    // (authority, base class) -> the game-master icon's define.
    struct Case {
        uint8_t authority;
        uint16_t baseClass;
        const char16_t* icon;
    };
    // Authority 128 picks the icon by base class 1, 2 or 3; 5 gives the MOD icon and 0 none.
    const Case cases[] = {{128, 1, u"ID_EF_ICON_GER_NAMEPAD_GM_SUPERION"},
                          {128, 2, u"ID_EF_ICON_GER_NAMEPAD_GM_TEMPLE"},
                          {128, 3, u"ID_EF_ICON_GER_NAMEPAD_GM_ALL"},
                          {5, 1, u"ID_EF_ICON_NAMEPAD_MOD"},
                          {0, 1, nullptr}};
    for (const Case& c : cases) {
        PadMe me;
        me.SetCharNode(new QelSceneNode(u"me", nullptr));
        me.UpdateDisplayName(u"Hero");
        me.m_byAuthority = c.authority;
        me.m_nBaseClass = c.baseClass;
        me.m_bAway = 1;
        me.SetHeight(14.0f);
        // 30 of 120 HP gives the ratio 30 / 120 = 0.25 for both the gauge and its target.
        me.SetHP(30, 120);
        options.playersNamePad = 1;
        options.playersNamePadDetail = 0;
        me.InitNamePad(false);
        QelSceneNode* node = me.PadNode();
        ASSERT_NE(node, nullptr);
        ASSERT_NE(me.m_pNamePad, nullptr);
        EXPECT_EQ(node->GetParent(), me.GetCharNode());
        // The pad node sits at the name-pad height set just before.
        EXPECT_EQ(node->GetPosition().y, 14.0f);
        EXPECT_EQ(me.m_pNamePad->m_strNick, u"Hero < IDS_CHAT_AFK >") << "away: the suffix";
        EXPECT_EQ(me.m_pNamePad->m_nNickColour, me.m_nNameColor);
        EXPECT_EQ(me.m_pNamePad->m_strIconA, c.icon ? developer.game.GetEffectDefine(c.icon) : MoString())
            << int(c.authority) << " " << c.baseClass;
        // The talk balloon and battle-message entities are named after the display name:
        // Hero_TalkBalloon and Hero_BatMsg.
        EXPECT_NE(node->FindEntity(u"Hero_TalkBalloon"), nullptr);
        auto* battle = dynamic_cast<QelUIBattleMsgEntity*>(node->FindEntity(u"Hero_BatMsg"));
        ASSERT_NE(battle, nullptr);
        EXPECT_EQ(battle->m_bFollow, 1) << "the local player's own";
        EXPECT_FLOAT_EQ(me.m_pNamePad->m_fHPRatio, 0.25f);
        EXPECT_FLOAT_EQ(me.m_pNamePad->m_fTargetHPRatio, 0.25f);
        EXPECT_EQ(me.m_pNamePad->m_bHPAlways, 0);
        EXPECT_TRUE(node->IsVisible());

        // Again: the same pad, the node moved to the new height, the options applied.
        QelUINamePadEntity* pad = me.m_pNamePad;
        me.SetHeight(20.0f);
        options.playersNamePad = 0;
        options.playersNamePadDetail = 1;
        me.SetHP(0, 0);
        // A second init reuses the node and pad and only refreshes position, visibility and gauge
        // from the new values.
        me.InitNamePad(true);
        EXPECT_EQ(me.PadNode(), node);
        EXPECT_EQ(me.m_pNamePad, pad);
        EXPECT_EQ(node->GetPosition().y, 20.0f);
        // playersNamePad 0 hides the node, and playersNamePadDetail 1 sets m_bHPAlways.
        EXPECT_FALSE(node->IsVisible());
        EXPECT_EQ(pad->m_bHPAlways, 1);
        EXPECT_EQ(pad->m_fHPRatio, 0.0f) << "no maximum: an empty gauge";
    }
}

TEST(QelMyCharacter, DeselectionShowsThePadByTheKindsOption) {
    QelGameOption options;
    options.playersNamePad = 0;
    options.npcNamePad = 1;
    options.monsterNamePad = 0;
    // Players and monsters have the pad option off, NPCs on.
    options.playersNamePadExtra = 1;
    // (kind, pad shown before) -> shown after; kinds without an option keep the pad as it is.
    struct Case {
        uint8_t kind;
        bool before, after;
    };
    // Players and monsters end hidden and talk and summoned NPCs shown; kind 5 ends hidden, and a
    // dummy NPC keeps its pad as it was.
    const Case cases[] = {{B::kCharKindPlayer, true, false},    {B::kCharKindTalkNpc, false, true},
                          {B::kCharKindSummonedNpc, false, true}, {B::kCharKindMonster, true, false},
                          {5, true, false},                      {B::kCharKindDummyNpc, true, true}};
    for (const Case& c : cases) {
        PadMe me(c.kind);
        auto* node = new QelSceneNode(u"pad", nullptr);
        me.SetCharNode(node);
        QelUINamePadEntity pad(u"me", nullptr, false);
        me.m_pNamePad = &pad;
        me.ShowNamePad(c.before);
        me.m_bSelected = 1;
        me.m_bNamePadEmphasis = 0;
        me.Deselect();
        EXPECT_EQ(me.m_bNamePadHide, c.after ? 0 : 1) << int(c.kind);
        EXPECT_EQ(me.m_bSelected, 0) << int(c.kind);
        // Only a player's pad is emphasised on deselection.
        EXPECT_EQ(me.m_bNamePadEmphasis, c.kind == B::kCharKindPlayer ? 1 : 0) << int(c.kind);
        // Cleared because pad is destroyed before me at the end of each iteration.
        me.m_pNamePad = nullptr;
    }
    // Without a pad only the flag goes.
    PadMe bare;
    bare.m_bSelected = 1;
    bare.Deselect();
    EXPECT_EQ(bare.m_bSelected, 0);
}

}  // namespace
