// The local player's own status list: which statuses make a record, the order and times the
// movie gets, the notices, the control-state line, the queries the item icons and the HUD
// use, and the local player handing its statuses to it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelCharStatus.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/gui/QelGuiMyStatusList.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemTypeIcon.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillFixtures.h"

namespace {

using guitest::Calls;
using guitest::U8;
using skillfix::GameData;

constexpr uint32_t P(uint16_t table, uint16_t key) { return uint32_t(table) << 16 | key; }

constexpr uint32_t kStun = P(0x140b, 1);
constexpr uint32_t kSilence = P(0x140e, 2);
constexpr uint32_t kHarmDot = P(0x1410, 3);
constexpr uint32_t kHealDot = P(0x1410, 4);
constexpr uint32_t kBoon = P(0x1411, 5);
constexpr uint32_t kAura = P(0x143e, 6);
constexpr uint32_t kFear = P(0x1441, 7);
constexpr uint32_t kMissing = P(0x140c, 99);

// The main movie and the chat record into one list.
class StatusMgr : public QelGuiWindowMgr {
public:
    StatusMgr() : movie(&calls), chat(&calls) {
        m_pMainMovie = &movie;
        m_pChatWindowMgr = &chat;
    }
    ~StatusMgr() override {
        m_pMainMovie = nullptr;
        m_pChatWindowMgr = nullptr;
    }
    Calls calls;
    movietest::RecordingMovie movie;
    guitest::RecordingChat chat;
};

class StatusListTest : public ::testing::Test {
protected:
    StatusListTest() {
        Status(kStun, "Stun", 0);
        Status(kSilence, "Silence", 0);
        Status(kHarmDot, "Poison", 0);
        GameData::Put(data.Row(0x1410, 3), sfstatus::kDotBaseDamage, int32_t(-5));
        Status(kHealDot, "Mend", 0);
        GameData::Put(data.Row(0x1410, 4), sfstatus::kDotBaseDamage, int32_t(5));
        Status(kBoon, "Might (Rank 2)", sfstatus::kFlagBeneficial | sfstatus::kFlagNotExpiring);
        GameData::Put(data.Row(0x1411, 5), sfstatus::kNameCut, uint16_t(1));
        GameData::Put(data.Row(0x1411, 5), sfstatus::StatEntryAt(2, 1), int32_t(250));
        Status(kAura, "Aura", sfstatus::kFlagBeneficial);
        Status(kFear, "Fear", 0);
        SfBaseCtrl::DestroyCurrent();
        EXPECT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
        cbdw::CbdData base;
        base.gameMessages.push_back(Message(u"IDS_GUI_APPLY_STATUS", u"apply %s"));
        base.gameMessages.push_back(Message(u"IDS_GUI_RELEASE_STATUS", u"release %s"));
        game.CreateExcelData();
        game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(base));
        list.Init();
    }
    ~StatusListTest() override { SfBaseCtrl::DestroyCurrent(); }

    void Status(uint32_t proto, const std::string& name, uint8_t flags) {
        std::vector<uint8_t>& row = data.Row(uint16_t(proto >> 16), uint16_t(proto));
        GameData::Name(row, name);
        GameData::Put(row, sfstatus::kFlags, flags);
        const std::string icon = "icon" + std::to_string(proto & 0xFFFF);
        for (size_t i = 0; i < icon.size(); ++i) row[sfstatus::kIconName + i] = uint8_t(icon[i]);
    }
    static cbdw::KeyedTexts Message(const std::u16string& key, const std::u16string& text) {
        cbdw::KeyedTexts m;
        m.key = key;
        m.texts[0] = text;
        return m;
    }
    // An entry as the status container hands it over.
    static QelStatusData Entry(uint32_t id, uint32_t proto, uint32_t duration, bool good = false,
                               bool timed = true, bool silent = false) {
        QelStatusData e;
        e.key = id;
        e.proto = proto;
        e.value = duration;
        e.beneficial = good ? 1 : 0;
        e.expiring = timed ? 1 : 0;
        e.listFlag = silent ? 1 : 0;
        return e;
    }
    std::string Icon(uint32_t proto) const {
        return U8(MakeIconUrl(MoString(u"icon") + plat::FormatW(u"%d", int32_t(proto & 0xFFFF))));
    }
    void Begin(const QelStatusData& e) { list.BeginStatus(&e); }
    void End(const QelStatusData& e) { list.EndStatus(&e); }

    plat::TestClock clock{100000};
    LogCapture log;
    QelGame game;
    GameData data;
    StatusMgr mgr;
    QelGuiMyStatusList list{&mgr, nullptr};
};

TEST_F(StatusListTest, ABuffAndADebuffAreSentBuffsFirstWithTheirRemainingTime) {
    Begin(Entry(40, kStun, 300));
    clock.Advance(5000);
    Begin(Entry(41, kBoon, 0, true, false));
    EXPECT_EQ(list.GetWindowName(), u"StatusList");
    // Tenths of a second: 300 at once, 250 five seconds later.
    const std::string stunNew = Icon(kStun) + "|40|300|300||0&";
    const std::string stunLater = Icon(kStun) + "|40|250|250||0&";
    const std::string boon = Icon(kBoon) + "|41|0|0||0&";
    EXPECT_EQ(mgr.calls, (Calls{"chat 21 apply Stun", "mc_quickslot.SetBufList(" + stunNew + ")",
                                "MyInfoSetState(MyInfo,StunStateAndFearState,0,0)",
                                // the bracketed rank is cut; the space before it stays
                                "chat 21 apply Might ", "mc_quickslot.SetBufList(" + boon + stunLater + ")",
                                "MyInfoSetState(MyInfo,StunStateAndFearState,0,0)"}));
    ASSERT_EQ(list.GoodList().size(), 1u);
    EXPECT_TRUE(list.GoodList()[0]->m_permanent);
    EXPECT_EQ(list.GoodList()[0]->m_statValues[7], 250) << "entry 2, value 1";
    EXPECT_EQ(list.GoodList()[0]->m_statusKey, kBoon);
}

TEST_F(StatusListTest, StatusesThatMakeNoRecord) {
    // An aura, and a timed status that arrives with no time left: nothing at all.
    Begin(Entry(1, kAura, 50, true));
    Begin(Entry(2, kSilence, 0));
    EXPECT_TRUE(mgr.calls.empty());
    // A status without a row: no record, but the list and the state line are sent.
    Begin(Entry(3, kMissing, 50));
    EXPECT_EQ(mgr.calls, (Calls{"mc_quickslot.SetBufList()", "MyInfoSetState(MyInfo,NomalState,0,0)"}));
    EXPECT_FALSE(list.HasStatus(1) || list.HasStatus(2) || list.HasStatus(3));
    list.BeginStatus(nullptr);
    list.EndStatus(nullptr);
    EXPECT_TRUE(log.Has("199 : [QelGuiMyStatusList::BeginStatus] Status is Null"));
    EXPECT_TRUE(log.Has("490 : [QelGuiMyStatusList::EndStatus] Status is Null"));
}

TEST_F(StatusListTest, ASecondBeginReplacesInPlaceAndASilentOneHasNoNotice) {
    Begin(Entry(1, kStun, 100));
    Begin(Entry(2, kFear, 100));
    Begin(Entry(1, kSilence, 70, false, true, true));
    ASSERT_EQ(list.BadList().size(), 2u);
    EXPECT_EQ(list.BadList()[0]->m_statusKey, kSilence) << "the same id keeps its place";
    EXPECT_EQ(list.BadList()[1]->m_statusKey, kFear);
    EXPECT_EQ(mgr.calls[6], "chat 21 ") << "a silent status sends an empty notice";
}

struct StateCase {
    std::vector<uint32_t> debuffs;
    const char* state;
};

TEST_F(StatusListTest, TheControlStateLineByTheDebuffs) {
    const StateCase cases[] = {
        {{}, "NomalState"},
        {{kSilence}, "SilenceState"},
        {{kHealDot}, "NomalState"},  // a heal over time is no damage over time
        {{kHarmDot}, "DOTState"},
        {{kHarmDot, kSilence}, "DOTStateAndSilenceState"},
        {{kHarmDot, kSilence, kFear}, "StunStateAndFearState"},
        {{kStun}, "StunStateAndFearState"},
    };
    for (const StateCase& c : cases) {
        list.InitBuffs();
        uint32_t id = 10;
        for (uint32_t proto : c.debuffs) Begin(Entry(id++, proto, 100));
        mgr.calls.clear();
        list.UpdateMyInfoState();
        EXPECT_EQ(mgr.calls, Calls{std::string("MyInfoSetState(MyInfo,") + c.state + ",0,0)"}) << c.state;
    }
    // Buffs never change the state, even a silence among them.
    list.InitBuffs();
    Begin(Entry(1, kSilence, 100, true));
    mgr.calls.clear();
    list.UpdateMyInfoState();
    EXPECT_EQ(mgr.calls, Calls{"MyInfoSetState(MyInfo,NomalState,0,0)"});
    EXPECT_TRUE(list.IsSilenced()) << "the silence query reads both lists";
}

TEST_F(StatusListTest, EndsAndTheQueries) {
    Begin(Entry(1, kBoon, 0, true, false));
    Begin(Entry(2, kSilence, 100));
    EXPECT_TRUE(list.HasStatus(1));
    EXPECT_TRUE(list.HasStatus(2));
    EXPECT_TRUE(list.HasGoodStatusKey(kBoon));
    EXPECT_FALSE(list.HasGoodStatusKey(kSilence));
    EXPECT_TRUE(list.IsSilenced());
    mgr.calls.clear();
    End(Entry(2, kSilence, 0));
    EXPECT_FALSE(list.HasStatus(2));
    EXPECT_FALSE(list.IsSilenced());
    // The list of the entry's kind is searched: a buff's end leaves a debuff of that id.
    Begin(Entry(3, kStun, 100));
    End(Entry(3, kStun, 0, true));
    EXPECT_TRUE(list.HasStatus(3));
    // An id that is not listed still resends the list and gives the notice.
    End(Entry(9, kFear, 0));
    EXPECT_EQ(mgr.calls[0], "mc_quickslot.SetBufList(" + Icon(kBoon) + "|1|0|0||0&)");
    EXPECT_EQ(mgr.calls[1], "chat 21 release Silence");
    EXPECT_EQ(mgr.calls.back(), "MyInfoSetState(MyInfo,StunStateAndFearState,0,0)");
    EXPECT_EQ(mgr.calls[mgr.calls.size() - 2], "chat 21 release Fear");
    // A missing row at the end: logged, no notice, no state line.
    mgr.calls.clear();
    End(Entry(4, kMissing, 0));
    EXPECT_EQ(mgr.calls.size(), 1u);
    EXPECT_TRUE(log.Has("588 : [QelGuiMyStatusList::EndStatus] Falied get base data.. Proto : " +
                        std::to_string(kMissing)));
    mgr.calls.clear();
    list.InitBuffs();
    EXPECT_EQ(mgr.calls, (Calls{"InitMyGoodBuff()", "InitMyBadBuff()"}));
    EXPECT_FALSE(list.HasStatus(1) || list.HasStatus(3));
}

// The HUD root makes the status list; the local player's status begins and ends reach it.
TEST_F(StatusListTest, TheLocalPlayersStatusesReachTheHudsList) {
    QelGuiGame hud(&mgr);
    hud.Init();
    QelGuiMyStatusList* own = hud.GetStatusList();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetWindowName(), u"StatusList");
    struct HudMgr : StatusMgr {
        explicit HudMgr(QelGuiGame* game) { m_pGame = game; }
        ~HudMgr() override { m_pGame = nullptr; }
    } windows(&hud);
    g_spGuiWindowMgr = &windows;
    QelMyCharacter me;
    me.BeginStatus(QelMyCharacter::kSilenceStatus, kSilence, 100);
    EXPECT_TRUE(own->HasStatus(QelMyCharacter::kSilenceStatus));
    me.EndStatus(0, QelMyCharacter::kSilenceStatus);
    EXPECT_FALSE(own->HasStatus(QelMyCharacter::kSilenceStatus));
    g_spGuiWindowMgr = nullptr;
}

// While the local player is under status 5134 its skill icons lose condition 2, whose red
// tint wins over the others, and get it back when the status ends.
TEST_F(StatusListTest, TheSilenceStatusBlocksTheSkillIconsWhileItLasts) {
    constexpr uint32_t kStrike = P(0x070a, 1);
    // Usable with any weapon kind: condition 4 holds.
    GameData::Put(data.Skill(0x070a, 1, "Strike", 22), sfskill::kWeaponMask, uint32_t(0xFFFFFFF7));
    SfBaseCtrl::DestroyCurrent();
    ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    QelGuiGame hud(&mgr);
    hud.Init();
    struct HudMgr : StatusMgr {
        explicit HudMgr(QelGuiGame* game) { m_pGame = game; }
        ~HudMgr() override { m_pGame = nullptr; }
    } windows(&hud);
    g_spGuiWindowMgr = &windows;
    QelItemManager items;
    ASSERT_TRUE(items.InsertItem(QelItemFactory::Create(kStrike, 1), kStrike));
    QelItemTypeIcon* strike = items.FindTypeGroup(kStrike);
    ASSERT_NE(strike, nullptr);
    QelMyCharacter* me = game.SetMyCharacter(std::make_unique<QelMyCharacter>(0));
    const auto tint = [&] {
        uint32_t colour = 0;
        int32_t amount = 0;
        strike->GetTint(colour, amount);
        return colour;
    };
    EXPECT_TRUE(strike->GetCondition(2));
    me->BeginStatus(QelMyCharacter::kSilenceStatus, kSilence, 100);
    EXPECT_FALSE(strike->GetCondition(2));
    EXPECT_FALSE(strike->m_bUsable);
    EXPECT_EQ(tint(), 0xFF0000u);
    me->EndStatus(0, QelMyCharacter::kSilenceStatus);
    EXPECT_TRUE(strike->GetCondition(2));
    EXPECT_TRUE(strike->m_bUsable);
    // A lobby preview refreshes no icons.
    me = game.SetMyCharacter(std::make_unique<QelMyCharacter>(5));
    me->BeginStatus(QelMyCharacter::kSilenceStatus, kSilence, 100);
    EXPECT_TRUE(strike->GetCondition(2));
    g_spGuiWindowMgr = nullptr;
}

}  // namespace
