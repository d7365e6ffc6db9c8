// Routing interface-movie commands through the window manager against only converting and
// splitting the same commands. Goal: routing costs at most 3 times the bare conversion and
// split, which every routed command needs anyway.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "RatioReporter.h"
#include "common/string/MoString.h"
#include "game/gui/QelGuiBaseWindow.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/options/QelGameOption.h"

namespace {

// Every routing key and manager command, with typical arguments.
const std::vector<std::pair<std::string, std::string>>& Mix() {
    // Built once, on first use, so neither benchmark times its construction, and both walk the
    // same commands in the same order.
    static const std::vector<std::pair<std::string, std::string>> mix = [] {
        std::vector<std::pair<std::string, std::string>> m;
        // Each window key becomes a three-field command such as "Shop@Click@1", paired with the
        // argument string "12@item name@3".
        for (const char* key :
             {"CharacterInfo", "PocketInven", "QuickSlot", "SubQuickSlot", "SkillList", "SkillList0", "SkillList1",
              "Equip", "ChatWindow", "SystemMenu", "GambleBOX", "RankUpGameble", "Emoticon", "Offering", "Target",
              "Looting", "LootingList", "Shop", "Minimap", "Trade", "TargetTrade", "MyTrade", "unidentified",
              "Storage", "Party", "PetControl", "MsgDlg", "InputDlg", "CountBoxDlg", "HelpBook", "Enchant",
              "System", "QuestList", "QuestShortcut", "Guild", "GuildList", "Friend", "ChatRoom", "Auction",
              "PrivateShopSeller", "PrivateShopCustomer", "SettingPage", "Advent", "ExitMsgDlg", "Post",
              "MailList", "ReadPost", "Regen", "WorldMap", "GMMode", "ModMode", "GameNotice", "preview",
              "RVRGM", "RvR", "PremiumShop", "ChatOption", "HalidomList", "Recipe", "RankList", "AutoGame",
              "RepairPopup", "TransferPopup", "SkillTree", "SpecialHalidom", "Key", "DurabilityView",
              "NpcTalkSelect", "NpcTalkBG", "Portrait", "ContentsCard", "OtherCharacterInfo", "Channel", "WishDP",
              "AutoPartyPopup", "PartyInfoPopup", "AutoPartyRegPopup", "CharPetList", "CharPetRegPopup",
              "PeepWall", "EveryPost", "RandomBox", "HaldiomSkillSlot", "HelpTab", "GameRating", "WarpScroll",
              "PremiumItemExtend", "TimeAttackHud", "TimeAttackDungeonHud", "TimeAttackSuccess",
              "TimeAttackDungeonSuccess", "TimeAttackRank", "TimeAttackDungeonRank", "LorstoneGamble",
              "MyStatusList", "PartyRaid", "EventCouponView", "PetList", "PetInfo", "PetFeed", "OtherPetInfo",
              "DamageMeter", "AggroMeter", "Retain", "CharTitle", "NoticeSystem", "GachaBox", "HalidomBuildUp"})
            m.emplace_back(std::string(key) + "@Click@1", "12@item name@3");
        // Manager commands go in as the whole command string with the argument "1"; two of them
        // carry their own "@" field.
        for (const char* command : {"onCheckField", "onMouseWheel", "onMouseIconView", "TextFucusInput@0",
                                    "DisplayMessage@Info", "SaveWindows", "OnAllMoviesLoadComplete"})
            m.emplace_back(command, "1");
        return m;
    }();
    return mix;
}

// A stub window: Init only marks it initialised and the callback only adds up command lengths, so
// routing, not window work, is what gets timed.
class Window : public QelGuiBaseWindow {
public:
    using QelGuiBaseWindow::QelGuiBaseWindow;
    void Init() override { m_bInit = 1; }
    void OnActionScriptCallback(const MoString& command, const char*) override { seen += command.size(); }
    size_t seen = 0;
};

// The dialog overrides create nothing and return null, so commands reaching them build no dialogs.
class Mgr : public QelGuiWindowMgr {
public:
    QelGuiMsgDlg* ShowMsgDlg(const MoString&, int32_t) override { return nullptr; }
    QelGuiMsgDlg* GetMsgDlg(const MoString&) override { return nullptr; }
    void CloseMsgDlg(QelGuiMsgDlg*) override {}
    void CloseAllMsgDlg() override {}
};

void Route_project(benchmark::State& state) {
    QelGameOption options;
    Mgr windows;
    // Row 0 keeps its own factory; every later row up to kRowSlots makes a stub Window.
    for (int32_t row = 1; row < QelGuiWindowMgr::kRowSlots; ++row)
        windows.RowSpecAt(row).create = [](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* { return new Window(owner); };
    // The HUD's factories are replaced the same way, so the HUD also holds only stubs.
    windows.m_HudMembers = [](QelGuiGame& hud) {
        for (auto& factory : hud.m_Factories)
            factory = [](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* { return new Window(owner); };
    };
    // Runs after both factory hooks are set, so any window it builds from them is a stub.
    windows.Init();
    const auto& mix = Mix();
    for (auto _ : state)
        for (const auto& [command, arguments] : mix)
            benchmark::DoNotOptimize(windows.OnActionScriptCallback(nullptr, command.c_str(), arguments.c_str()));
    // Teardown comes after the timed loop, so it is not part of the measurement.
    windows.Clear();
    // One item per command, as in the bare benchmark, so the two rates compare per-command cost.
    state.SetItemsProcessed(state.iterations() * int64_t(mix.size()));
}

void Route_bare(benchmark::State& state) {
    const auto& mix = Mix();
    for (auto _ : state)
        for (const auto& [command, arguments] : mix) {
            // The conversion and split every routed command needs anyway: "Shop@Click@1" becomes
            // the wide fields "Shop", "Click" and "1", with a split limit of 3.
            MoStringVector fields = SplitString(AnsiToWide(command.c_str()), u"@", 3);
            benchmark::DoNotOptimize(fields.data());
        }
    state.SetItemsProcessed(state.iterations() * int64_t(mix.size()));
}

}  // namespace

// No unit is set, so times are reported in the library's default nanoseconds.
BENCHMARK(Route_project)->Name("GuiRoute/project");
BENCHMARK(Route_bare)->Name("GuiRoute/bare");

// Uses the ratio main without the warm-heap variant that the parse and load benchmarks use.
QEL_BENCHMARK_MAIN_WITH_RATIOS()
