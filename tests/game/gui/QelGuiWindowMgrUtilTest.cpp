// The window manager's services: the define-information file, the Korean particles, the
// focused text, hiding windows around a talk view, the transient window, the item notices and
// the usable-item test, the last two against game data written for them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfPremiumShopData.h"
#include "game/shell/ProgramSwitches.h"
#include "game/character/CharacterTestSupport.h"
#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiNotice.h"
#include "game/item/QelItemManager.h"
#include "game/shell/QelGame.h"
#include "gbdtool/GbdWriter.h"
#include "netreplay/ReplayNeighbours.h"
#include "game/options/QelClientProperty.h"
#include "game/zone/QelGameZone.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/time/Clock.h"

using namespace guitest;

namespace {

// Checks the window manager's standalone services by calling them directly and comparing their
// results, or the ordered Calls list that the guitest doubles append to. The Services fixture
// connects a QelGuiWindowMgr to a ReplyingMovie main movie and a RecordingChat, which share one
// Calls list. It also holds a TestClock that the focus test moves by hand. ItemServices adds a
// QelGame, a store loaded from the GBD image that WriteItemData builds from kItems and kGoods, the
// notice and the KnownItems manager; it publishes them through globals that TearDown clears in
// reverse. ReadAll returns a file's whole contents for byte comparison, or "<missing>" when the
// file cannot be opened.
std::string ReadAll(const MoString& path) {
    plat::File file;
    if (!file.Open(path, "rb")) return "<missing>";
    std::string bytes;
    char buffer[4096];
    // Reads in 4096-byte blocks until Read returns 0, so a file of any length comes back whole,
    // including the trailing zero byte that the define-info test expects.
    for (size_t n; (n = file.Read(buffer, 1, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
}

TEST(DefineInfo, TheFileHoldsTheSwitchesAndAZero) {
    const MoString folder = u"gui_defineinfo_tests\\";
    plat::CreateDirectories(folder + u"Data\\");
    const std::string expected =
        "&strDefine=LORVANE_V21_BUILD@LORVANE_V22_BUILD@LORVANE_CS1_BUILD@LOAD_CBD_AREANAME@BLOCKED_BUDDY_LIST@"
        "V23_ADD_ALLIANCECHAT@V23_SC_FONTSIZE@LINKED_INSTANCE_ZONE@CADMOR_SHIPPING@OPT_HIDE_QUESTLIST@"
        "V23_SC_SKILLTYPE@KEEP_PARTY_CONNECTION@QUESTBOOK_COMPLETE_VIEW_CHANGE@USE_PASSIVEHALIDOM_SHORTCUT@"
        "HIDE_HELPTIP@PREMIUM_EVENT_ORISINAL_PRICE@PREMIUM_TOOLTIP@ZOON_CHAT_MSG_OPTION@PREMIUM_TAB_ADD@"
        "PREMIUM_PRESENT_INVEN_OPEN@FLASHUI_SPLIT@SUPPORT_EXTEND_PREMIUM_ITEM_TIME@SUPPORT_TRADE_BINDITEM@"
        "RENEWAL_PREMIUMSHOP_3761@SUPPORT_MILEAGE@REFACTORING_PATHFINDING_4254@ENABLE_TOVAN_OBT_NPC_EVENT_4375@"
        "BUGFIX_GUILD_LIST_ERR_4472@MEREL_CHATWINDOW@ENABLE_PACKING_ITEMVIEW@RENEWAL_FIRST_ATTACK_3419@"
        "RENEWAL_CHARPET_ADDITION@RENEWAL_EMOTION_WINDOW_1634@BUGFIX_MINIMAP_PARTYPLAYER_ICON_4990@"
        "RENEWAL_TRADE_INPUT_MYMAXMONEY_4913@RENEWAL_AUCTION_ITEMQUALITY_COLOR_5008@RENEWAL_TOVAN_MENU_4665@"
        "RENEWAL_MEREL_MENU_4665@RENEWAL_ITEM_QUALITY_OUTLINE_4122@RENEWAL_GAMEOPTION_MOUSE_MODE@"
        "RENEWAL_STATUS_MAXCOUNT_5380@RENEWAL_POSTSYSTEM_2876@RENEWAL_CHAT_FONTSIZE@"
        "RENEWAL_POSTSYSTEM3ND_BUTTON_TEXT@RENEWAL_AUCTION_SEARCH_BY_ENTERKEY_5483@RENEWAL_AUCTION_CATEGORY_1965@"
        "ENABLE_MACHINERY_REWARD_5186@RENEWAL_POCKET_SORT_4681@ENABLE_PARTYPLAYER_SORT_5583@"
        "RENEWAL_REGEN_WAITING_TIME_5661@ENABLE_SORIK_PACK_5767@ENABLE_SEND_STATUS_REMAIN_TICK_5621@"
        "RENEWAL_RVR_JOIN_QUEUE_4796@ENABLE_SUMMON_PET@RENEWAL_GUILD_MEMBER_SORT_5577@SUPPORT_HDR@"
        "SUPPORT_EXTEND_PREMIUM_ITEM_TIME_4139@ENABLE_WAYPOINT_LIST@ENABLE_MOVIE_PLAYER_4326@ENABLE_MENTOR_SYSTEM@"
        "ENABLE_PARTY_LOOTING_5257@RENEWAL_DEATH_PENALTY_3263@ENABLE_GUILD_POINT@ENABLE_GUILD_SAFE@"
        "ENABLE_GUILD_WARFARE@ENABLE_GUILD_MATCH@ENABLE_PARTYGUILD_TEAM_MATCH@SUPPORT_BATTLE_ARENA@"
        "ENABLE_AUCTION_SORT_ENTIRE_ITEMS@RENEWAL_BUYITEM_PURCHASE_PRICE_7073@RENEWAL_MYCHARINFO_UI@"
        "RENEWAL_KEEP_SUMMON_PET_7015@ENABLE_BATTLEARENA_SHOWLIST@ENABLE_AUTOPARTY_PARTYBOARD@"
        "ENABLE_RAIDSYSTEM_4961@ENABLE_DAMAGE_METER@RENEWAL_CHAR_TITLE_SYSTEM_7952@ENABLE_MY_PEEPWALL_DELETE_8177@"
        "ENABLE_AGGROMETER_8277@ENABLE_SUPPORT_GOLD_PREMIUM_SHOP";
    ASSERT_TRUE(QelGuiWindowMgr::WriteDefineInfo(folder));
    // std::string(1, '\0') is needed because concatenating a "\0" literal would add nothing. The
    // file must end with exactly one zero byte after the last switch.
    EXPECT_EQ(ReadAll(folder + u"data\\DEFINEINFOFILE.DIFF"), expected + std::string(1, '\0'));
    // A second start rewrites a file left read-only.
    ASSERT_TRUE(plat::SetFileReadOnly(folder + u"Data\\defineinfofile.diff", true));
    ASSERT_TRUE(QelGuiWindowMgr::WriteDefineInfo(folder));
    EXPECT_EQ(ReadAll(folder + u"Data\\defineinfofile.diff"), expected + std::string(1, '\0'));
    // Removes the read-only file so the next run does not start from it.
    plat::DeleteFile(folder + u"Data\\defineinfofile.diff");

    CapturedLog log;
    // The missing subfolder makes the write fail. The log must then hold the failure text and the
    // method tag exactly once each.
    EXPECT_FALSE(QelGuiWindowMgr::WriteDefineInfo(u"gui_defineinfo_tests\\missing\\"));
    EXPECT_EQ(log.Count("] Failed : Write Define info!!!"), 1u);
    EXPECT_EQ(log.Count("[QelGuiWindowMgr::WriteDefineInfo]"), 1u);
}

// Kinds 0 to 4 pick one particle pair each (을/를, 과/와, 으로/로, 이/가, 은/는). The first form follows a
// syllable with a final consonant, as in 검, and the second follows a vowel, as in 가. Kinds 5 and
// -1 add nothing.
TEST(KoreanParticles, TheLastCharacterChoosesTheForm) {
    struct Case {
        const char16_t* text;
        int32_t kind;
        const char16_t* expected;
    };
    // A trailing digit is judged by its Sino-Korean reading: 0, 1, 3, 6, 7 and 8 (영, 일, 삼, 육, 칠,
    // 팔) end in a consonant and take 이, while 2, 4, 5 and 9 take 가. An empty text gets the vowel
    // form 를.
    const Case cases[] = {
        {u"검", 0, u"검을"}, {u"가", 0, u"가를"}, {u"검", 1, u"검과"}, {u"가", 1, u"가와"},
        {u"검", 2, u"검으로"}, {u"가", 2, u"가로"}, {u"검", 3, u"검이"}, {u"가", 3, u"가가"},
        {u"검", 4, u"검은"}, {u"가", 4, u"가는"}, {u"가", 5, u"가"}, {u"가", -1, u"가"},
        {u"x0", 3, u"x0이"}, {u"x1", 3, u"x1이"}, {u"x2", 3, u"x2가"}, {u"x3", 3, u"x3이"},
        {u"x4", 3, u"x4가"}, {u"x5", 3, u"x5가"}, {u"x6", 3, u"x6이"}, {u"x7", 3, u"x7이"},
        {u"x8", 3, u"x8이"}, {u"x9", 3, u"x9가"}, {u"", 0, u"를"},
    };
    for (const Case& c : cases) {
        MoString text = c.text;
        AppendKoreanParticle(text, c.kind);
        EXPECT_EQ(text, c.expected) << U8(c.text) << " " << c.kind;
    }
    // The last character of a long text decides, however long.
    MoString longText = MoString(299, u'a') + u"검";
    AppendKoreanParticle(longText, 4);
    EXPECT_EQ(longText, MoString(299, u'a') + u"검은");

    // The only difference from the cases above is a live QelClientProperty with textLanguage 2.
    // With it, no particle is added, so the append depends on the client's text language.
    QelClientProperty properties;
    properties.textLanguage = 2;
    MoString other = u"검";
    AppendKoreanParticle(other, 0);
    EXPECT_EQ(other, u"검") << "another language";
}

// Members are declared so that the clock starts at tick 2000 and calls exists before the doubles
// that write to it. windows is built last, so it is destroyed first while the movie and chat it
// points at still exist.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        // The main movie and chat manager are plain pointers to fixture members, and both record
        // into calls.
        windows.m_pMainMovie = &main;
        // No window here owns the tooltip (a closing owner would hide it).
        windows.GetToolTip()->m_nOwnerPlace = 999;
        windows.m_pChatWindowMgr = &chat;
    }
    plat::TestClock clock{2000};
    Calls calls;
    ReplyingMovie main{&calls};
    RecordingChat chat{&calls};
    QelGuiWindowMgr windows;
};

// A new focus text is held back for 1000 ticks. "first" is set at 2000 and "second" at 3000, so
// GetFocusText returns "first" until tick 4000, unless text focus is on, which returns the newest
// text at once.
TEST_F(Services, TheFocusedTextHoldsThePreviousOneForASecond) {
    windows.SetFocusText(u"first");
    clock.Advance(1000);
    windows.SetFocusText(u"second");
    EXPECT_EQ(windows.GetFocusText(), u"first");
    windows.SetTextFocus(true);
    EXPECT_EQ(windows.GetFocusText(), u"second");
    EXPECT_TRUE(windows.IsTextFieldFocused());
    windows.SetTextFocus(false);
    clock.Advance(999);
    EXPECT_EQ(windows.GetFocusText(), u"first");
    clock.Advance(1);
    EXPECT_EQ(windows.GetFocusText(), u"second");
    // Across a wrap of the tick count.
    clock.SetTicks(0xFFFFFFFFull - 10);
    // "third" is set at 0xFFFFFFF5. Twenty ticks later the count has wrapped, but the elapsed time
    // is still 20, below 1000, so "second" holds. After 1020 ticks, "third" shows.
    windows.SetFocusText(u"third");
    clock.Advance(20);
    EXPECT_EQ(windows.GetFocusText(), u"second");
    clock.Advance(1000);
    EXPECT_EQ(windows.GetFocusText(), u"third");
}

// Calling HideAllWindows twice records each open window only once. RestoreHiddenWindows first
// closes shop, which was opened after the hide, via CloseFromList then Close. It then reopens bag
// with its saved arguments 1 and 300, then calls MoveToUserPos and CastingClose. The windows at
// places 48 and 68 stay closed.
TEST_F(Services, WindowsHideForATalkAndComeBackAfterIt) {
    TestWindow trade(&windows, &calls, "trade"), craft(&windows, &calls, "craft"), bag(&windows, &calls, "bag"),
        shop(&windows, &calls, "shop");
    trade.SetPlaceId(48);
    craft.SetPlaceId(68);
    bag.SetPlaceId(5);
    for (TestWindow* window : {&trade, &craft, &bag}) window->Open(true, 300);
    windows.HideAllWindows();
    windows.HideAllWindows();
    EXPECT_EQ(windows.GetHiddenWindows().size(), 3u) << "each window once";
    shop.Open(true, 300);
    // Cleared so only the calls made by the restore are compared.
    calls.clear();
    windows.RestoreHiddenWindows();
    EXPECT_EQ(calls, (Calls{"shop CloseFromList", "shop Close", "bag Open 1 300", "MoveToUserPos()",
                            "CastingClose()"}));
    EXPECT_TRUE(windows.GetHiddenWindows().empty());
    EXPECT_TRUE(bag.IsOpen());
    EXPECT_FALSE(trade.IsOpen());
    EXPECT_FALSE(craft.IsOpen());
}

// Only one transient window is kept. Setting b closes a, and forgetting a, which is no longer the
// transient, changes nothing. Closing closes b and clears it. A second close, or a set followed by
// a forget of the same window, leaves nothing to close.
TEST_F(Services, OneTransientWindowAtATime) {
    TestWindow a(&windows, &calls, "a"), b(&windows, &calls, "b");
    a.Open(false, 0);
    b.Open(false, 0);
    windows.SetTransientWindow(&a);
    calls.clear();
    windows.SetTransientWindow(&b);
    EXPECT_EQ(calls, Calls{"a Close"});
    windows.ForgetTransientWindow(&a);
    calls.clear();
    windows.CloseTransientWindow();
    EXPECT_EQ(calls, Calls{"b Close"});
    calls.clear();
    windows.CloseTransientWindow();
    windows.SetTransientWindow(&a);
    windows.ForgetTransientWindow(&a);
    windows.CloseTransientWindow();
    EXPECT_TRUE(calls.empty());
}

// Neither proto yields a notice. 0x07000001 is rejected as not an item, and 0x06000001 finds no
// item data because this fixture loads no store.
TEST_F(Services, TheGiftNoticeNeedsAnItemProtoAndNoForwarding) {
    QelGuiNotice notice(&windows);
    windows.m_pNotice = &notice;
    windows.OnPresentOfGod(0x07000001);
    windows.OnPresentOfGod(0x06000001);
    EXPECT_TRUE(calls.empty()) << "not an item, then no item data";
    // Cleared so the manager keeps no pointer to the local notice, which is destroyed before the
    // fixture.
    windows.m_pNotice = nullptr;
}

// ---- Item notices and the usable-item test, against game data ----------------------------

// Item 77 is held in the group of proto 0x060b0001.
class KnownItems : public QelItemManager {
public:
    // The notice test asks for ids 77 and 78 on this proto, reaching both the held-item path and
    // the proto-name path.
    KnownItems() { InsertItem(QelItemFactory::Create(0x060b0001, 77), 0x060b0001); }
};

// One item-table row: a proto such as 0x060b0001 is table 0x060b and key 1. flags is written at
// sfitem::kFlags, and each listed class becomes a kClassLink link from the row.
struct ItemRow {
    uint16_t table, key;
    uint32_t flags;
    const char* name;
    std::vector<uint16_t> classes;
};

// One premium-shop goods row. link is the number a notice looks the goods up by, and name is shown
// after its bracket pair is removed.
struct GoodsRow {
    uint16_t key;
    uint8_t link;
    const char* name;
};

// Item rows: 0x060b (sub-type 11), 0x060c (12), 0x061e (30), 0x0632 (50).
const ItemRow kItems[] = {
    {0x060b, 1, 0, "ITEM_SWORD", {1, 3}},
    {0x060b, 2, sfitem::kGenderValue, "ITEM_ROBE_A", {1}},
    {0x060b, 3, sfitem::kGenderBits & ~sfitem::kGenderValue, "ITEM_ROBE_B", {1}},
    {0x060c, 4, 0, "ITEM_RING", {2}},
    {0x061e, 5, 0, "ITEM_SHIELD", {1}},
    {0x0632, 6, 0, "ITEM_STAFF", {1}},
};

// The names test the bracket rule. A "(" with a later ")" goes with everything between them; a
// lone ")" or "(" stays; and only the first pair is removed, so "(A)(B)" becomes "(B)".
const GoodsRow kGoods[] = {
    {1, 9, "GOODS_BOX(30)"}, {2, 10, "GOODS)X(Y)Z"}, {3, 11, "GOODS(OPEN"}, {4, 12, "(A)(B)"},
};

// Builds a GBD image with one section for every SfBDTypeTable entry, even an empty one. Item rows
// go to the section with their table id, each class adds a link, and the premium table also
// receives the goods rows.
std::vector<uint8_t> WriteItemData() {
    GbdFile file;
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        GbdSection section;
        section.tableId = uint16_t(e.tableId);
        for (const ItemRow& item : kItems) {
            if (item.table != e.tableId) continue;
            std::vector<uint8_t> row = GbdPackedRow(*e.cls, item.key);
            GbdPut(row, sfitem::kFlags, item.flags);
            std::memcpy(row.data() + sfitem::kNameKey, item.name, std::strlen(item.name));
            section.rows.push_back({row, {}});
            for (uint16_t cls : item.classes)
                file.links.push_back({item.table, item.key, cls, uint8_t(sfitem::kClassLink)});
        }
        if (e.tableId == sfpremium::kTable)
            for (const GoodsRow& goods : kGoods) {
                std::vector<uint8_t> row = GbdPackedRow(*e.cls, goods.key);
                GbdPut(row, sfpremium::kLinkNumber, goods.link);
                std::memcpy(row.data() + sfpremium::kNameKey, goods.name, std::strlen(goods.name));
                section.rows.push_back({row, {}});
            }
        file.sections.push_back(std::move(section));
    }
    return WriteGbdImage(file);
}

class ItemServices : public Services {
protected:
    void SetUp() override {
        Services::SetUp();
        // Texts that are absent show their keys; names are their keys in the first language.
        GetProgramSwitches().developerMode = true;
        game = std::make_unique<QelGame>();
        game->CreateExcelData();
        // The store comes from the image that WriteItemData builds. A null store stops the test
        // here, before the item services run.
        store.reset(SfBaseCtrl::LoadImage(WriteItemData(), {}));
        ASSERT_NE(store, nullptr);
        windows.m_pNotice = &notice;
        // The services under test find the manager and the item manager through these globals.
        // TearDown nulls them before the members they point at are destroyed.
        g_spGuiWindowMgr = &windows;
        g_pItemMgr = &items;
    }
    // Undoes SetUp in reverse. It also clears g_pGameZone and m_Pockets, which tests set, and
    // resets the program switches so developer mode does not reach other tests.
    void TearDown() override {
        g_pItemMgr = nullptr;
        g_spGuiWindowMgr = nullptr;
        g_pGameZone = nullptr;
        windows.m_pNotice = nullptr;
        windows.m_Pockets.clear();
        store.reset();
        game.reset();
        GetProgramSwitches().Reset();
    }
    // Gives the game a new local player with id 1 and the job and gender that the usable-item test
    // reads. Each case calls it again.
    chartest::TestMyCharacter* Me(uint32_t job, uint8_t gender) {
        auto* me = static_cast<chartest::TestMyCharacter*>(
            game->SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(1)));
        me->m_nJob = job;
        me->m_bGender = gender;
        return me;
    }

    std::unique_ptr<QelGame> game;
    std::unique_ptr<SfBaseCtrl> store;
    QelGuiNotice notice{&windows};
    KnownItems items;
    netreplay::RecordingZone zone;
};

// With item data, the gift goes to the notice as a colored size-18 line and to chat as a line
// tagged 1 with the key text. Once the global zone has m_bServerChange set, the same call does
// nothing.
TEST_F(ItemServices, TheGiftNoticeOfAnItemWithDataShowsInTheNoticeAndTheChat) {
    windows.OnPresentOfGod(0x060b0001);
    EXPECT_EQ(calls, (Calls{"SetGameNoticeText(<font color='#f8fb07' size = '18'>IDS_PRESENT_OF_GOD</font>)",
                            "chat 1 IDS_PRESENT_OF_GOD"}));
    calls.clear();
    zone.m_bServerChange = 1;
    g_pGameZone = &zone;
    windows.OnPresentOfGod(0x060b0001);
    EXPECT_TRUE(calls.empty()) << "while the zone is forwarded";
}

// Only place 5, registered in m_Pockets, produces a message. For item 77, which KnownItems holds,
// the chat shows the item's link; for 78 it falls back to the proto's row name. Each message is
// followed by the quickslot looting effect.
TEST_F(ItemServices, AGainedItemIsNamedInTheChatOnlyForAPocketsPlace) {
    TestWindow pocket(&windows, &calls, "pocket");
    windows.m_Pockets[5] = &pocket;
    windows.ShowItemGainedNotice(0x060b0001, 77, 6);
    windows.ShowItemGainedNotice(0x070b0001, 77, 5);
    windows.ShowItemGainedNotice(0x060b0063, 77, 5);
    EXPECT_TRUE(calls.empty()) << "not a pocket, not an item, no item data";
    // The item the store holds is named by its chat link, another by its proto's name.
    windows.ShowItemGainedNotice(0x060b0001, 77, 5);
    windows.ShowItemGainedNotice(0x060b0001, 78, 5);
    EXPECT_EQ(calls, (Calls{"item link", "chat 4 IDS_ITEMTYPEICON_GET_ITEM <item link>",
                            "mc_quickslot.SetLootingEffect()", "chat 4 IDS_ITEMTYPEICON_GET_ITEM ITEM_SWORD",
                            "mc_quickslot.SetLootingEffect()"}));
    calls.clear();
    zone.m_bServerChange = 1;
    g_pGameZone = &zone;
    windows.ShowItemGainedNotice(0x060b0001, 77, 5);
    EXPECT_TRUE(calls.empty()) << "while the zone is forwarded";
}

// Link 99 matches no goods, so no dialog opens. Otherwise the dialog shows the key text, " : " and
// the goods name in angle brackets. The prefix and a newline come first when the prefix is
// non-empty or prefixFlag is set. The goods key (1 to 4) becomes the callback argument, with
// argument kind 3.
TEST_F(ItemServices, APremiumLinkNoticeNamesTheGoodsAndKeepsItsId) {
    struct Case {
        uint8_t link;
        const char16_t* prefix;
        bool prefixFlag;
        const char16_t* text;  // null: no dialog
        uintptr_t goods;
    };
    const Case cases[] = {
        {99, u"", false, nullptr, 0},
        {9, u"", false, u"IDS_PREMIUM_ITEM_LINK_NOTICE : <GOODS_BOX>", 1},
        // Only a "(" with a ")" after it goes, with what stands between.
        {10, u"", false, u"IDS_PREMIUM_ITEM_LINK_NOTICE : <GOODS)XZ>", 2},
        {11, u"", false, u"IDS_PREMIUM_ITEM_LINK_NOTICE : <GOODS(OPEN>", 3},
        {12, u"", false, u"IDS_PREMIUM_ITEM_LINK_NOTICE : <(B)>", 4},
        {9, u"IDS_NEED_KEY", false, u"IDS_NEED_KEY\nIDS_PREMIUM_ITEM_LINK_NOTICE : <GOODS_BOX>", 1},
        {9, u"", true, u"\nIDS_PREMIUM_ITEM_LINK_NOTICE : <GOODS_BOX>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.link));
        // Closing every dialog first ensures that GetOpenMsgDlg returns this case's dialog, or
        // null when none opened.
        windows.CloseAllMsgDlg();
        windows.ShowPremiumItemLinkNotice(c.link, c.prefix, c.prefixFlag);
        QelGuiMsgDlg* dialog = windows.GetOpenMsgDlg();
        if (!c.text) {
            EXPECT_EQ(dialog, nullptr);
            continue;
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetText(), c.text);
        EXPECT_EQ(windows.GetMsgDlg(c.text), windows.GetMsgDlgs().at(2).get()) << "dialog id 2";
        EXPECT_EQ(dialog->GetArgKind(), 3);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(dialog->GetCallbackArg()), c.goods);
    }
    // The link's callback is the dialog's answer.
    QelGuiMsgDlg* dialog = windows.GetOpenMsgDlg();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->HasResultCallback());
}

// An item is usable when the job is in the row's class list and the gender bits allow the gender.
// No bits allow either gender; ROBE_A, with kGenderValue set, needs gender 1, and ROBE_B, with
// value clear, needs 0. The 0x0632 staff is refused for job 1 although it lists class 1, and
// unknown protos and a missing local player give false.
TEST_F(ItemServices, TheUsableItemTestReadsTheGenderBitsAndTheClassList) {
    EXPECT_FALSE(QelGuiWindowMgr::CanMyCharacterUseItem(0x060b0001)) << "no local player";
    struct Case {
        uint32_t proto;
        uint32_t job;
        uint8_t gender;
        bool usable;
    };
    const Case cases[] = {
        {0x060b0001, 1, 0, true},  {0x060b0001, 3, 1, true},  {0x060b0001, 2, 0, false},
        {0x060b0002, 1, 1, true},  {0x060b0002, 1, 0, false}, {0x060b0003, 1, 0, true},
        {0x060b0003, 1, 1, false}, {0x060c0004, 2, 0, true},  {0x061e0005, 1, 0, true},
        {0x06320006, 1, 0, false}, {0x060b0063, 1, 0, false}, {0x070b0001, 1, 0, false},
    };
    for (const Case& c : cases) {
        Me(c.job, c.gender);
        EXPECT_EQ(QelGuiWindowMgr::CanMyCharacterUseItem(c.proto), c.usable)
            << std::hex << c.proto << " job " << c.job << " gender " << int(c.gender);
    }
}

}  // namespace
