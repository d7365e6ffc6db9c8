#include "zoneplan/ZoneReplay.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "demobuild/DemoBuild.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/render/QelRender.h"
#include "game/character/QelMyCharacter.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"
#include "netprobe/ClientFolderGame.h"
#include "netprobe/PlayerLook.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolPng.h"

namespace zoneplan {

namespace {

constexpr uint32_t kTickMs = 10;
// Frames drawn before the picture: 3 s.
constexpr uint32_t kPictureFrames = 300;
// The local player of the replay and the map cell it stands on in zone A: the crowd
// script's ring is centred there.
constexpr uint32_t kReplayPlayerKey = 0x2A;
constexpr float kReplayCellX = 400.0f;
constexpr float kReplayCellY = 400.0f;
// The game camera round the local player, the whole run through: from the north-east, over
// the valley's side (an orbit at the zone's own angle and distance had the hill west of the
// cell between it and the crowd), near enough that the whole ring stays within the middle
// level of detail (the demo's figures have no far one).
constexpr float kCameraYaw = 0.6f;
constexpr float kCameraPitch = 0.5f;
constexpr float kCameraDistance = 80.0f;

std::string Key(uint32_t key) { return plat::FormatA("0x%08x", key); }

bool Number(const std::string& text, uint32_t* out) {
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 0);
        if (used != text.size() || v > 0xFFFFFFFFul) return false;
        *out = uint32_t(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Hex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        uint32_t byte = 0;
        if (!Number("0x" + text.substr(i, 2), &byte)) return false;
        out->push_back(uint8_t(byte));
    }
    return true;
}

// Waits until the character loader has run every request pushed so far (a push wakes its
// thread, which goes idle only on an empty queue): each frame's logic then finds the builds
// of the events and frames before it done, whatever the machine's speed.
void SettleLoader() {
    const QelLibMain* engine = QelLibMain::GetInstance();
    QelBaseBgLoader* loader = engine ? engine->FindBgLoader(0) : nullptr;
    while (loader && loader->QueuesRequests() && !loader->IsThreadGone() && !loader->IsIdle()) plat::YieldThread();
}

// The players of the zone (the local player among them) whose model is complete get the
// look's parts, as the equipment code will give them from each one's equipment; `dressed`
// keeps the model node each key was dressed on, so a character made anew is dressed again.
void DressPlayers(QelGame& game, QelGameZone& zone, const charw::PlayerLook& look,
                  std::map<uint32_t, const QelSceneNode*>& dressed) {
    const QelLibMain* engine = QelLibMain::GetInstance();
    const bool background = engine && engine->FindBgLoader(0);
    std::vector<QelPlayerCharacter*> players;
    if (QelMyCharacter* me = game.GetMyCharacter()) players.push_back(me);
    for (uint32_t key : zone.GetPlayerKeys())
        if (auto* player = dynamic_cast<QelPlayerCharacter*>(zone.FindPlayer(key))) players.push_back(player);
    for (QelPlayerCharacter* player : players) {
        const QelSceneNode* node = player->GetCharNode();
        if (!node || !player->IsModelReady() || dressed[player->m_NetKey] == node) continue;
        dressed[player->m_NetKey] = node;
        netprobe::GivePlayerLook(*player, look, background);
    }
}

}  // namespace

ZoneReplay::ZoneReplay(QelGameZone& zone, std::function<void(uint32_t)> advance, std::function<void()> tick)
    : zone_(zone), advance_(std::move(advance)), tick_(std::move(tick)) {
    for (uint32_t key : zone_.GetPlayerKeys()) players_[key] = true;
    for (uint32_t key : zone_.GetNonPlayerKeys()) npcs_.insert(key);
    for (uint32_t key : zone_.GetFadingKeys()) fading_.insert(key);
    limit_ = QelGameZone::s_nShownPlayerLimit;
    stats_ = Stats();
    party_ = PartyKeys();
    Diff();
    lines_.clear();
}

std::map<std::string, int64_t> ZoneReplay::Stats() {
    const QelGame* game = QelGame::Instance();
    const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    if (!me) return {};
    return {{"hp", me->m_nHP},
            {"maxhp", me->m_nMaxHP},
            {"mp", me->m_nMP},
            {"maxmp", me->m_nMaxMP},
            {"sp", me->m_nSP},
            {"maxsp", me->m_nMaxSP},
            {"level", me->m_nLevel},
            {"exp", me->m_uExp},
            {"maxexp", me->m_uNeedExp},
            {"gold", me->m_nGold},
            {"mileage", me->m_nMileage},
            {"statpoint", me->m_nStatPoint},
            {"skillpoint", me->m_nSkillPoint},
            {"todaydp", me->m_nTodayGetDP},
            {"cumulatedp", me->m_nCumulateDP},
            {"usabledp", me->m_nUsableDP},
            {"todaykills", me->m_nTodayKillCount},
            {"cumulatekills", me->m_nCumulateKillCount}};
}

std::set<uint32_t> ZoneReplay::PartyKeys() {
    const QelGame* game = QelGame::Instance();
    const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    QelMyParty* party = me ? me->GetMyParty() : nullptr;
    std::set<uint32_t> keys;
    if (!party) return keys;
    for (uint16_t i = 0; i < party->GetCount(); ++i)
        if (const QelPartyMember* member = party->GetPlayerAt(i)) keys.insert(member->characterKey);
    return keys;
}

void ZoneReplay::Appear(uint8_t subId, const std::vector<uint8_t>& bytes) {
    QelCachedAppearHead head;
    const bool headWhole = head.Read(bytes);
    if (subId == 53) {
        if (zone_.GetAppearCacheMgr().Store(zone_, bytes))
            lines_ += "cache store " + Key(head.netKey) + " " + std::to_string(bytes.size()) + "\n";
    } else if (subId == 54) {
        zone_.ReceiveAppearNonPlayer(bytes);
    } else if (!zone_.GetAppearCacheMgr().Process(zone_, bytes) && headWhole) {
        lines_ += "cache miss " + Key(head.netKey) + "\n";
    }
}

bool ZoneReplay::Run(const std::string& line, std::string* why) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::string time, name;
    if (!(in >> time)) return true;
    uint32_t at = 0;
    if (!Number(time, &at) || !(in >> name)) {
        *why = "a line is TIME EVENT ...";
        return false;
    }
    if (at > now_) {
        advance_(uint32_t(at - now_));
        now_ = at;
    }
    bool ok = true;
    Event(name, in, why, &ok);
    Diff();
    return ok;
}

void ZoneReplay::Event(const std::string& name, std::istringstream& in, std::string* why, bool* ok) {
    const auto fail = [&](const std::string& text) {
        *why = name + ": " + text;
        *ok = false;
    };
    std::string word;
    std::vector<uint8_t> bytes;
    if (name == "appear" || name == "cached" || name == "npc" || name == "preview") {
        if (!(in >> word) || !Hex(word, &bytes)) return fail("needs the record in hex");
        if (name == "preview") {
            QelCharInfoRecord record;
            if (record.Read(bytes)) zone_.CreatePreviewPlayer(record);
        } else {
            Appear(name == "appear" ? 53 : name == "npc" ? 54 : 50, bytes);
        }
        return;
    }
    if (name == "packet") {
        uint32_t category = 0, subId = 0;
        const size_t slash = (in >> word) ? word.find('/') : std::string::npos;
        if (slash == std::string::npos || !Number(word.substr(0, slash), &category) ||
            !Number(word.substr(slash + 1), &subId) || category > 255 || subId > 255)
            return fail("needs CAT/SUB");
        if (!(in >> word) || !Hex(word, &bytes)) return fail("needs the packet in hex");
        if (bytes.size() < 4 || bytes[2] != category || bytes[3] != subId)
            return fail("the packet is not " + std::to_string(category) + "/" + std::to_string(subId));
        const QelPacketView view(bytes.data(), bytes.size());
        if (category == 52 && subId == 20) {
            if (QelGame* game = QelGame::Instance()) game->ReceiveTotem(view);
        } else if (category == 52 && (subId == 50 || subId == 51 || subId == 53 || subId == 54)) {
            Appear(uint8_t(subId), bytes);
        } else {
            zone_.ReceiveWorldPacket(view);
        }
        return;
    }
    if (name == "disappear") {
        uint32_t key = 0, type = 0;
        if (!(in >> word) || !Number(word, &key) || !(in >> word) || !Number(word, &type) || type > 255)
            return fail("needs KEY TYPE");
        zone_.ReceiveDisappear(key, uint8_t(type));
        return;
    }
    if (name == "rename") {
        uint32_t netKey = 0, charKey = 0;
        std::string text;
        if (!(in >> word) || !Number(word, &netKey) || !(in >> word) || !Number(word, &charKey) || !(in >> text))
            return fail("needs NETKEY CHARKEY NAME");
        zone_.ReceiveSetName(netKey, charKey, plat::Utf8ToUtf16(text).value_or(u""));
        return;
    }
    if (name == "tick") {
        uint32_t count = 0;
        if (!(in >> word) || !Number(word, &count)) return fail("needs a count");
        for (uint32_t i = 0; i < count; ++i) {
            advance_(kTickMs);
            now_ += kTickMs;
            tick_();
            Diff();
        }
        return;
    }
    fail("unknown event");
}

void ZoneReplay::Diff() {
    std::map<uint32_t, bool> players;
    for (uint32_t key : zone_.GetPlayerKeys())
        if (const QelBaseCharacter* p = zone_.FindPlayer(key)) players[key] = p->m_bHidden == 0;
    std::set<uint32_t> npcs;
    for (uint32_t key : zone_.GetNonPlayerKeys()) npcs.insert(key);
    std::set<uint32_t> fading;
    for (uint32_t key : zone_.GetFadingKeys()) fading.insert(key);
    for (const auto& [key, shown] : players) {
        const auto before = players_.find(key);
        if (before == players_.end() || before->second != shown)
            lines_ += "player " + Key(key) + (shown ? " shown\n" : " hidden\n");
    }
    for (uint32_t key : npcs)
        if (!npcs_.count(key)) lines_ += "npc " + Key(key) + "\n";
    for (uint32_t key : fading)
        if (!fading_.count(key)) lines_ += "fading " + Key(key) + "\n";
    for (uint32_t key : fading_)
        if (!fading.count(key)) lines_ += "deleted " + Key(key) + "\n";
    if (QelGameZone::s_nShownPlayerLimit != limit_) {
        limit_ = QelGameZone::s_nShownPlayerLimit;
        lines_ += "limit " + std::to_string(limit_) + "\n";
    }
    // Levels of detail of the characters in view: a newcomer counts from level 0.
    std::map<uint32_t, int32_t> lods;
    for (const auto& [key, shown] : players)
        if (const QelBaseCharacter* c = zone_.FindPlayer(key)) lods[key] = c->m_nLodLevel;
    for (uint32_t key : npcs)
        if (const QelBaseCharacter* c = zone_.FindNonPlayer(key)) lods[key] = c->m_nLodLevel;
    for (const auto& [key, level] : lods) {
        const auto before = lods_.find(key);
        if ((before == lods_.end() ? 0 : before->second) != level)
            lines_ += "lod " + Key(key) + " " + std::to_string(level) + "\n";
    }
    std::map<std::string, int64_t> stats = Stats();
    for (const auto& [name, value] : stats) {
        const auto before = stats_.find(name);
        if (before == stats_.end() || before->second != value)
            lines_ += "stat " + name + " " + std::to_string(value) + "\n";
    }
    std::set<uint32_t> party = PartyKeys();
    if (party.empty() && party_.size() > 1) {
        lines_ += "party clear\n";
    } else {
        for (uint32_t key : party)
            if (!party_.count(key)) lines_ += "party add " + Key(key) + "\n";
        for (uint32_t key : party_)
            if (!party.count(key)) lines_ += "party del " + Key(key) + "\n";
    }
    players_ = std::move(players);
    npcs_ = std::move(npcs);
    fading_ = std::move(fading);
    lods_ = std::move(lods);
    stats_ = std::move(stats);
    party_ = std::move(party);
}

std::string ZoneReplay::TakeLines() { return std::exchange(lines_, std::string()); }

int RunReplay(const std::vector<std::string>& args, std::string& out, std::string& err) {
    static const char kReplayUsage[] = "usage: zonetool replay --client-folder DIR SCRIPT [--png FILE]\n";
    std::string folder, script, png;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--client-folder" || args[i] == "--png") && i + 1 < args.size()) {
            (args[i] == "--png" ? png : folder) = args[i + 1];
            ++i;
        } else if (script.empty() && args[i].rfind("--", 0) != 0) {
            script = args[i];
        } else {
            err += kReplayUsage;
            return 3;
        }
    }
    if (folder.empty() || script.empty()) {
        err += kReplayUsage;
        return 3;
    }
    // The client's folder becomes the current folder: the picture's path is taken before.
    if (!png.empty()) png = std::filesystem::absolute(png).string();
    std::ifstream file(script);
    if (!file) {
        err += "zonetool: " + toolfiles::WhyUnreadable(script) + "\n";
        return 1;
    }
    std::string badLook;
    const std::optional<charw::PlayerLook> look = netprobe::ReadFolderLook(folder, &badLook);
    if (!badLook.empty()) {
        err += "zonetool: " + badLook + "\n";
        return 3;
    }
    plat::TestClock clock(1000);
    netprobe::ClientFolderGame client;
    netprobe::ClientFolderOptions options;
    options.folder = folder;
    options.needGl = !png.empty();
    options.recording = png.empty();
    options.account = u"replay";
    std::string why;
    if (!client.Make(options, &why)) {
        err += "zonetool: " + why + "\n";
        return 3;
    }
    QelGame* game = client.Game();
    auto made = std::make_unique<QelMyCharacter>(3);
    made->m_NetKey = kReplayPlayerKey;
    made->UpdateDisplayName(u"Hero");
    made->m_nProto = demobuild::kDemoCharacterProto;
    game->SetMyCharacter(std::move(made));
    game->m_nCurrentZoneProto = demobuild::kZoneA.proto;
    game->SetNextGameFlow(QelGame::kFlowZone);
    QelGameZone* zone = g_pGameZone;
    if (!zone || !zone->IsEntered()) {
        err += "zonetool: zone A was not entered\n";
        return 3;
    }
    // Where the crowd gathers: the local player's map cell, on its ground.
    if (QelMyCharacter* me = game->GetMyCharacter()) {
        plat::d3dx::Vector3 ground;
        if (zone->GroundPosition({kReplayCellX, kReplayCellY, 0.0f}, &ground)) {
            me->m_ServerPos = ground;
            me->SetCharPosition(ground, true);
        }
    }
    // The server's answer to the zone's start request (which goes nowhere here): without it
    // the zone's tick stops after its first step, and with it the walks that complete the
    // characters' loads.
    zone->ReceiveStartGame();
    game->m_bGameStarted = 1;
    if (QelGameCamera* camera = game->GetGameCamera()) {
        camera->SetDistanceRange(std::max(camera->GetMaxDistance(), kCameraDistance), camera->GetMinDistance());
        camera->SetDistance(kCameraDistance);
        camera->RotateYaw(camera->GetYaw() - kCameraYaw);
        camera->SetPitch(kCameraPitch);
    }
    // Before each frame's logic the camera follows the local player, as the zone's camera
    // step will, and every player whose model is complete wears the folder's look.
    std::map<uint32_t, const QelSceneNode*> dressed;
    const auto follow = [game, zone, &look, &dressed] {
        SettleLoader();
        if (QelGameCamera* camera = game->GetGameCamera())
            if (const QelMyCharacter* me = game->GetMyCharacter()) camera->SetLookAt(me->m_Position);
        if (look) DressPlayers(*game, *zone, *look, dressed);
    };
    // The script's ticks run the game's frame logic (the zone's update among it); frames are
    // drawn only for the picture.
    const auto frame = [game, &follow] {
        follow();
        game->Frame();
    };
    ZoneReplay replay(*zone, [&clock](uint32_t ms) { clock.Advance(ms); }, [game, &follow] {
        follow();
        game->RunLogic();
    });
    int status = 0;
    size_t number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        if (!replay.Run(line, &why)) {
            err += "line " + std::to_string(number) + ": " + why + "\n";
            status = 2;
        }
        out += replay.TakeLines();
    }
    if (!png.empty()) {
        // The picture comes after the move's fade-out and the start's fade-in (a second each).
        for (uint32_t i = 0; i < kPictureFrames; ++i) {
            clock.Advance(kTickMs);
            frame();
        }
        QelRender* render = QelRender::GetInstance();
        if (!render || !toolpng::WriteBackBufferPng(render->GetDevice(), png)) {
            err += "zonetool: cannot write " + png + ": " + toolfiles::WhyUnwritable(png) + "\n";
            return 1;
        }
    }
    return status;
}

}  // namespace zoneplan
