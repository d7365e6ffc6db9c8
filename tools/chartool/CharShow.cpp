// chartool show: a player (or the local player) built by the character loader on a client
// folder, with the parts and weapons given on the command line, and NPCs made by the NPC
// factory beside it, standing in the world and drawn headless.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "chartool/CharTool.h"
#include "chartool/CharWriter.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/light/QelLightMgr.h"
#include "engine/light/QelSunLight.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelWorld.h"
#include "enginerun/PostingNode.h"
#include "game/character/QelCharacterOptionList.h"
#include "game/character/QelMyCharacter.h"
#include "game/character/QelNonPlayerCharFactory.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/shell/QelGame.h"
#include "netprobe/ClientFolderGame.h"
#include "netprobe/PlayerLook.h"
#include "platform/text/Unicode.h"
#include "platform/text/WideString.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolPng.h"
#include "toolsupport/ToolText.h"

namespace chartool {

namespace {

using tooltext::Float;
using tooltext::Quoted;

// Frames the build and the part loads may take before the tool gives up on them.
constexpr int kMaxLoadFrames = 2000;

// Eight upper-case hex digits after 0x, so 255 gives "0x000000FF". The 16-byte buffer fits those
// 10 characters and the terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Each field keeps its default when its option is absent. width_ and height_ are the drawing size
// in pixels, separate from the height and width shape indices. With key 1, the NPC keys start at
// 2.
struct ShowArgs {
    std::string folder;
    uint32_t proto = 0;
    uint32_t key = 1;
    uint32_t job = 0;
    uint16_t face = 0;
    // The neutral shape unless given.
    int32_t height = 5, width = 5;
    uint32_t colour1 = 0xFFFFFFFFu, colour2 = 0xFFFFFFFFu;
    // The parts and weapons the command line gives.
    charw::PlayerLook look;
    std::optional<int32_t> enchant;
    float at[3] = {0.0f, 0.0f, 0.0f};
    bool sync = false;
    bool local = false;
    std::vector<NpcRequest> npcs;
    // Frames drawn after the parts settle: the loop ends once extra exceeds this. With 10 it runs
    // ten frames past the one that set partsDone, and with 0 it stops on that same frame.
    int frames = 10;
    uint32_t width_ = 512, height_ = 512;
    std::string png;
};

// Requires exactly n comma fields, each consumed whole by strtof, so "1,2" fails for n=3. On an
// empty field strtof reads nothing and end already sits on the terminator, so the empty test is
// what rejects "1,,2".
bool ParseFloats(const std::string& text, float* out, size_t n) {
    const std::vector<std::string> fields = toolargs::SplitFields(text, ',');
    if (fields.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char* end = nullptr;
        out[i] = std::strtof(fields[i].c_str(), &end);
        if (fields[i].empty() || *end != '\0') return false;
    }
    return true;
}

// MESH[:KIND[:PROTO]]
bool ParseWeapon(const std::string& text, charw::LookWeapon* out) {
    // Takes one to three fields with a non-empty mesh, the kind up to 0xFFFF and the proto up to
    // 0xFFFFFFFF. Fields left out keep out's existing values, so "sword:3" sets the mesh and kind
    // only.
    const std::vector<std::string> fields = toolargs::SplitFields(text, ':');
    if (fields.empty() || fields.size() > 3 || fields[0].empty()) return false;
    out->mesh = fields[0];
    if (fields.size() > 1) {
        const auto kind = toolargs::ParseNumber(fields[1], 0xFFFF);
        if (!kind) return false;
        out->kind = uint32_t(*kind);
    }
    if (fields.size() > 2) {
        const auto proto = toolargs::ParseNumber(fields[2], 0xFFFFFFFF);
        if (!proto) return false;
        out->proto = uint32_t(*proto);
    }
    return true;
}

// The command line after "show"; an empty text when it is sound, else why not.
std::string ParseShow(const std::vector<std::string>& args, ShowArgs* o) {
    // The proto's default of 0 can't show whether --proto was given, so a separate flag records
    // it.
    bool haveProto = false;
    // args[0] is the command word itself and is skipped.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--sync" || a == "--local") {
            (a == "--sync" ? o->sync : o->local) = true;
            continue;
        }
        // Every option except the two flags takes the next argument. A trailing "--png" gives
        // "--png needs a value", and a trailing "foo" gives "unexpected foo".
        if (i + 1 >= args.size()) return a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected " + a;
        const std::string& v = args[++i];
        const auto number = [&](uint64_t max) { return toolargs::ParseNumber(v, max); };
        if (a == "--client-folder") {
            o->folder = v;
        } else if (a == "--proto" || a == "--key" || a == "--job" || a == "--face" || a == "--enchant" ||
                   a == "--frames") {
            // Each option has its own limit: --face up to 0xFFFF, --enchant and --frames up to
            // 100000, the rest up to 0xFFFFFFFF. The error message repeats the limit.
            const uint64_t max = a == "--face" ? 0xFFFF : a == "--enchant" || a == "--frames" ? 100000 : 0xFFFFFFFF;
            const auto n = number(max);
            if (!n) return a + " takes a number from 0 to " + std::to_string(max);
            if (a == "--proto") o->proto = uint32_t(*n), haveProto = true;
            if (a == "--key") o->key = uint32_t(*n);
            if (a == "--job") o->job = uint32_t(*n);
            if (a == "--face") o->face = uint16_t(*n);
            if (a == "--enchant") o->enchant = int32_t(*n);
            if (a == "--frames") o->frames = int(*n);
        } else if (a == "--customize") {
            const std::vector<std::string> f = toolargs::SplitFields(v, ',');
            // Both values are parsed only when there are exactly two fields, so "3" or "3,4,5"
            // fails.
            const auto h = f.size() == 2 ? toolargs::ParseNumber(f[0], 10) : std::nullopt;
            const auto w = f.size() == 2 ? toolargs::ParseNumber(f[1], 10) : std::nullopt;
            if (!h || !w) return "--customize takes H,W, each 0 to 10";
            o->height = int32_t(*h);
            o->width = int32_t(*w);
        } else if (a == "--colours") {
            const std::vector<std::string> f = toolargs::SplitFields(v, ',');
            const auto c1 = f.size() == 2 ? toolargs::ParseNumber(f[0], 0xFFFFFFFF) : std::nullopt;
            const auto c2 = f.size() == 2 ? toolargs::ParseNumber(f[1], 0xFFFFFFFF) : std::nullopt;
            if (!c1 || !c2) return "--colours takes two packed colours C1,C2";
            o->colour1 = uint32_t(*c1);
            o->colour2 = uint32_t(*c2);
        } else if (a == "--part") {
            const size_t eq = v.find('=');
            // The slot before '=' must be 0 to 32. A missing '=' or an empty mesh such as "3=" is
            // refused.
            const auto slot = eq == std::string::npos ? std::nullopt : toolargs::ParseNumber(v.substr(0, eq), 32);
            if (!slot || eq + 1 >= v.size()) return "--part takes SLOT=MESH, the slot 0 to 32";
            o->look.parts.emplace_back(int32_t(*slot), v.substr(eq + 1));
        } else if (a == "--weapon" || a == "--left-weapon") {
            charw::LookWeapon w;
            if (!ParseWeapon(v, &w)) return a + " takes MESH[:KIND[:PROTO]]";
            (a == "--weapon" ? o->look.weapon : o->look.leftWeapon) = w;
        } else if (a == "--at") {
            if (!ParseFloats(v, o->at, 3)) return "--at takes X,Y,Z";
        } else if (a == "--size") {
            if (!toolargs::ParseSize(v, &o->width_, &o->height_)) return "--size takes WxH, each 1 to 8192";
        } else if (a == "--png") {
            o->png = v;
        } else if (a == "--npc") {
            const std::optional<NpcRequest> npc = ParseNpc(v);
            if (!npc) return "--npc takes PROTO@X,Y,Z";
            o->npcs.push_back(*npc);
        } else {
            return "unknown option " + a;
        }
    }
    // Only the folder and proto are required; every other option has a default.
    if (o->folder.empty()) return "show needs --client-folder";
    if (!haveProto) return "show needs --proto";
    return {};
}

// The owner's character map as the requests see it: the player and the NPCs by key.
class ShownCharacters : public QelZoneObjectLookup {
public:
    // A repeated key overwrites the earlier entry. The pointers are not owned, so entries must not
    // be resolved after their characters are destroyed.
    void Add(uint32_t key, QelRsc* character) { characters_[key] = character; }
    // Returns an empty pin for a key that was never added.
    QelRscPin ResolveCharacter(uint32_t key) override {
        const auto it = characters_.find(key);
        return it == characters_.end() ? QelRscPin() : QelRscPin(it->second);
    }

private:
    std::map<uint32_t, QelRsc*> characters_;
};

// The game's light for a model standing in the open: a white sun from above and in front, a
// grey ambient.
void LightTheWorld(QelWorld* world) {
    // The sun is set only when a light manager exists. All four colour components, current and
    // base, become 1.
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
        QelLight& sun = lights->GetSunLight();
        QelSunLight::SetDirection(&sun, {-0.3f, -1.0f, 0.6f});
        for (int i = 0; i < 4; ++i) sun.colour[i] = sun.baseColour[i] = 1.0f;
    }
    world->SetAmbient(0.35f, 0.35f, 0.35f, 1.0f);
    world->m_bObject = 1;
}

// Returns true at once in sync mode; having no engine or no loader 0 also counts as idle.
bool LoaderIdle(bool sync) {
    if (sync) return true;
    QelLibMain* engine = QelLibMain::GetInstance();
    QelBaseBgLoader* loader = engine ? engine->FindBgLoader(0) : nullptr;
    return !loader || loader->IsIdle();
}

// Builds the player line first, adding camera-height only for a local QelMyCharacter. Then come
// one line per hand, one per part slot that has a mesh, the customize line when there is one, and
// enchant lines.
std::string PlayerLines(const ShowArgs& o, QelPlayerCharacter& player) {
    std::string s = "player key=" + std::to_string(o.key) + " proto=" + Hex(o.proto) +
                    " kind=" + std::to_string(player.GetCharKind()) + " toe=" + (player.m_pToeNode ? "1" : "0") +
                    " foot-offset=" + Float(player.m_fFootOffset) + " namepad-height=" + Float(player.GetNamePadHeight()) +
                    " radius=" + Float(player.GetRadius());
    if (const auto* local = dynamic_cast<const QelMyCharacter*>(&player))
        s += " camera-height=" + Float(local->m_fCameraHeight[0]);
    s += "\n";
    const struct {
        const char* name;
        const char* bone;
        int32_t slot;
        int32_t node;
    } hands[] = {{"RightHand", "DB_R", QelPlayerPart::kSlotWeapon, 0},
                 {"LeftHand", "DB_LH", QelPlayerPart::kSlotWeapon, 1},
                 {"LeftHand2", "DB_LH", QelPlayerPart::kSlotSecondWeapon, 0},
                 {"RightShield", "DB_SR", QelPlayerPart::kSlotShield, 0},
                 {"LeftShield", "DB_L", QelPlayerPart::kSlotShield, 1}};
    for (const auto& hand : hands) {
        const QelPlayerPart* part = player.GetPart(hand.slot);
        // A hand counts as made when its slot has a part with a node at the hand's index.
        const bool made = part && part->GetNode(hand.node);
        s += std::string("hand ") + hand.name + (made ? std::string(" bone=") + hand.bone : std::string(" none")) + "\n";
    }
    // A weapon's hands hold the one weapon mesh.
    const auto meshOf = [](const QelPlayerPart& part, int32_t index) {
        const auto* weapon = dynamic_cast<const QelPlayerPartWeapon*>(&part);
        return weapon && part.GetMeshName(index).empty() && !part.GetEntities(index).empty() ? weapon->GetWeaponMesh()
                                                                                              : part.GetMeshName(index);
    };
    for (int32_t slot = 0; slot < QelPlayerCharacter::kPartSlots; ++slot) {
        const QelPlayerPart* part = player.GetPart(slot);
        // Slots with no part, or with both meshes empty after the weapon substitution, print
        // nothing.
        if (!part || (meshOf(*part, 0).empty() && meshOf(*part, 1).empty())) continue;
        s += "part " + std::to_string(slot) + " mesh0=" + Quoted(meshOf(*part, 0)) +
             " entities0=" + std::to_string(part->GetEntities(0).size()) + " mesh1=" + Quoted(meshOf(*part, 1)) +
             " entities1=" + std::to_string(part->GetEntities(1).size()) + "\n";
    }
    if (const QelCustomize* c = player.m_pCustomize.get())
        s += "customize height=" + std::to_string(c->GetHeightIndex()) + " width=" + std::to_string(c->GetWidthIndex()) +
             " foot=" + Float(c->GetFootCorrection()) + " change=" + Float(c->GetHeightChange()) +
             " ratio=" + Float(c->GetHeightRatio()) + " colour1=" + Hex(c->GetFirstColor()) +
             " colour2=" + Hex(c->GetSecondColor()) + "\n";
    // Enchant lines appear only with --enchant, and only for the two weapon slots whose part has
    // entities at index 0.
    if (o.enchant)
        for (int32_t slot : {QelPlayerPart::kSlotWeapon, QelPlayerPart::kSlotSecondWeapon})
            if (const QelPlayerPart* part = player.GetPart(slot); part && !part->GetEntities(0).empty())
                s += "enchant " + std::to_string(slot) + " level=" + std::to_string(part->GetEnchantLevel()) +
                     " effects=" + std::to_string(part->GetEnchantEffectCount()) + "\n";
    return s;
}

// The game camera looking at the box's centre from in front (the side the figure faces, -z)
// at three times its height, or its width when that is larger (figures side by side).
void LookAt(QelGame& game, const QelAABB& box) {
    // Without a game camera the view is left unchanged and nothing is reported.
    QelGameCamera* camera = game.GetGameCamera();
    if (!camera) return;
    const plat::d3dx::Vector3 centre = box.GetCenter();
    // Distance is three times the larger of box height and width, but at least 1. A box 1.8 tall
    // and 0.6 wide puts the eye 5.4 in front of the centre.
    const float height = std::max({box.GetMax().y - box.GetMin().y, box.GetMax().x - box.GetMin().x, 1.0f});
    const plat::d3dx::Vector3 eye{centre.x, centre.y, centre.z - 3.0f * height};
    // The position again after the look-at: the game camera builds its view from both.
    camera->SetPosition(eye);
    camera->SetLookAt(centre);
    camera->SetPosition(eye);
}

}  // namespace

// Parses the options, starts the client from the folder, builds the player and NPCs under one
// posting node, and steps frames until the loads settle or time out. It then reports each
// character, optionally writes a PNG, and tears down in a fixed order. It returns kExitOk,
// kExitFailed, kExitUnusable or the Usage code.
int ShowCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
    ShowArgs o;
    if (const std::string why = ParseShow(args, &o); !why.empty()) return Usage(err, why);
    netprobe::ClientFolderGame client;
    netprobe::ClientFolderOptions made;
    made.folder = o.folder;
    // An OpenGL context is asked for only when a PNG is wanted.
    made.needGl = !o.png.empty();
    made.width = o.width_;
    made.height = o.height_;
    std::string why;
    if (!client.Make(made, &why)) {
        err += "chartool: " + why + "\n";
        return kExitUnusable;
    }
    // A missing OpenGL context only produces a warning; the load and the text report still run.
    if (!client.OpenGl()) err += "chartool: no OpenGL: nothing is drawn\n";
    QelGame& game = *client.Game();
    QelWorld* world = game.GetWorld();
    QelSceneMgr* scenes = world ? world->GetSceneMgr() : nullptr;
    if (!scenes || !scenes->GetRoot()) {
        err += "chartool: " + o.folder + ": the start-up made no world\n";
        return kExitUnusable;
    }
    LightTheWorld(world);
    // Every character node hangs under this one node, so deleting it by name at the end removes
    // them all.
    auto* posting = new enginerun::PostingNode(u"CharacterPosting", world->GetRenderQueue());
    scenes->GetRoot()->AddChild(posting);
    QelLibMain* engine = QelLibMain::GetInstance();
    // Only background loads need loader 1 attached; in sync mode the loads finish inside
    // LoadCharacterData.
    if (!o.sync && engine) engine->AttachBgLoader(1);

    std::unique_ptr<QelPlayerCharacter> player;
    if (o.local)
        player = std::make_unique<QelMyCharacter>(0);
    else
        player = std::make_unique<QelPlayerCharacter>();
    ShownCharacters lookup;
    // The player is registered under its key before SetLoadOwner hands the lookup to it.
    lookup.Add(o.key, player.get());
    player->m_NetKey = o.key;
    player->m_strName = u"Player";
    player->SetProto(o.proto);
    player->m_nJob = o.job;
    player->m_wFaceIndex = o.face;
    player->SetLoadOwner(&lookup);
    // The shape and colours are set before the load is started.
    if (QelCustomize* c = player->m_pCustomize.get()) {
        c->SetHeightIndex(o.height);
        c->SetWidthIndex(o.width);
        c->SetFirstColor(o.colour1);
        c->SetSecondColor(o.colour2);
    }
    auto* node = new QelSceneNode(plat::FormatW(u"%s_%u", player->m_strName, o.key), scenes);
    posting->AddChild(node);
    node->SetPosition({o.at[0], o.at[1], o.at[2]});
    player->InitCharacter(node);
    player->LoadCharacterData(!o.sync);
    // This line is printed only when the load went to the background loader.
    if (player->IsBgLoadingState()) out += "stage queued\n";

    // The NPCs as the zone makes them: a node in the world, the placeholder under the
    // placeholders' node, the option files from the folder's scripts.
    QelCharacterOptionList options;
    // The fallback list points at a local object, so OptionsRelease clears it again on every way
    // out of this scope. It is declared after options, so it runs first.
    QelNonPlayerCharacter::SetFallbackOptionList(&options);
    struct OptionsRelease {
        ~OptionsRelease() { QelNonPlayerCharacter::SetFallbackOptionList(nullptr); }
    } optionsRelease;
    auto* placeholders = new QelSceneNode(u"DummyNode", scenes);
    posting->AddChild(placeholders);
    std::vector<std::unique_ptr<QelNonPlayerCharacter>> npcs;
    for (const NpcRequest& r : o.npcs) {
        // A refused proto is reported and skipped without using up a key. With key 1, if the first
        // NPC is refused and the second is made, the second gets key 2.
        std::unique_ptr<QelNonPlayerCharacter> npc = QelNonPlayerCharFactory::Create(r.proto);
        if (!npc) {
            out += "npc proto=" + Hex(r.proto) + " refused\n";
            continue;
        }
        // NPC keys follow the player's key in creation order, so they never collide with it.
        npc->m_NetKey = o.key + 1 + uint32_t(npcs.size());
        npc->m_strName = plat::FormatW(u"npc_%u", npc->m_NetKey);
        npc->SetProto(r.proto);
        npc->SetLoadOwner(&lookup);
        lookup.Add(npc->m_NetKey, npc.get());
        auto* npcNode = new QelSceneNode(npc->m_strName, scenes);
        posting->AddChild(npcNode);
        npcNode->SetPosition({r.x, r.y, r.z});
        npc->InitCharacter(npcNode);
        // The placeholder stands at the same spot, under the shared DummyNode rather than the
        // NPC's own node.
        auto* placeholder = new QelSceneNode(npc->m_strName + u"_dummy", scenes);
        placeholders->AddChild(placeholder);
        placeholder->SetPosition({r.x, r.y, r.z});
        npc->InitDummyModel(placeholder);
        npc->m_Position = {r.x, r.y, r.z};
        npc->LoadCharacterData(!o.sync);
        npcs.push_back(std::move(npc));
    }
    // True when no NPC is still loading in the background or waiting to complete, and true as well
    // when there are no NPCs.
    const auto npcsSettled = [&] {
        for (const auto& npc : npcs)
            if (npc->IsBgLoadingState() || npc->IsLoadCompletePending()) return false;
        return true;
    };

    std::string result;
    bool built = false, complete = false, partsDone = false;
    int frame = 0, extra = 0;
    // Each frame steps the game, then the player, then the NPCs. The stages run in order: built,
    // complete, parts, then the extra frames.
    for (;; ++frame) {
        game.Frame();
        player->UpdateFrame();
        for (const auto& npc : npcs) npc->UpdateFrame();
        if (!built && (player->IsLoadCompletePending() || player->IsModelReady())) {
            built = true;
            out += "stage built\n";
        }
        // Neither built nor loading means the load gave up. A sync load that did not finish inside
        // LoadCharacterData fails on the first frame.
        if (!built && !player->IsBgLoadingState()) {
            result = "the build failed (see the log)";
            break;
        }
        // On the first frame the model is ready, the look and enchant are applied. The continue
        // defers the parts check to a later frame, so the part loads just queued are counted.
        if (!complete && player->IsModelReady()) {
            complete = true;
            out += "stage complete frame=" + std::to_string(frame) + "\n";
            // What the equipment code will do from the character's equipment.
            netprobe::GivePlayerLook(*player, o.look, !o.sync);
            QelPlayerPartWeapon* right = player->GetWeaponPart(QelPlayerPart::kSlotWeapon);
            QelPlayerPartWeapon* left = player->GetWeaponPart(QelPlayerPart::kSlotSecondWeapon);
            if (o.enchant)
                for (QelPlayerPart* part : {static_cast<QelPlayerPart*>(right), static_cast<QelPlayerPart*>(left)})
                    if (part && !part->GetEntities(0).empty()) {
                        part->SetEnchantLevel(*o.enchant);
                        part->SetPartsEnchantData(true);
                    }
            continue;
        }
        // Parts are done once the loader is idle, no additional or part loads are pending, and
        // every NPC has settled.
        if (complete && !partsDone && LoaderIdle(o.sync) && !player->IsAdditionalLoadingState() &&
            player->GetPendingPartLoadCount() == 0 && npcsSettled()) {
            partsDone = true;
            out += "stage parts frame=" + std::to_string(frame) + "\n";
            // The nodes are updated before their boxes are read, and only ready NPCs widen the box
            // the camera frames.
            node->Update(false, true);
            QelAABB box = node->GetBoundingBox();
            for (const auto& npc : npcs)
                if (QelSceneNode* npcNode = npc->GetCharNode(); npcNode && npc->IsModelReady()) {
                    npcNode->Update(false, true);
                    box.Merge(npcNode->GetBoundingBox());
                }
            LookAt(game, box);
        }
        if (partsDone && ++extra > o.frames) break;
        // Without settled parts the loop ends at frame 2000; the message tells whether the player
        // itself completed.
        if (frame >= kMaxLoadFrames && !partsDone) {
            result = complete ? "the part loads did not end" : "the player did not complete";
            break;
        }
    }
    out += PlayerLines(o, *player);
    // An NPC that is not built gets a line of its own and fails the run, unless an earlier error
    // already set the result.
    for (const auto& npc : npcs) {
        if (npc->IsModelReady()) {
            npc->BuildDeadModelNames();
            out += NpcLine(*npc);
            continue;
        }
        out += "npc key=" + std::to_string(npc->m_NetKey) + " proto=" + Hex(npc->m_nProto) + " not built\n";
        if (result.empty()) result = "an NPC did not complete";
    }
    int code = kExitOk;
    // The back buffer is saved only when no error occurred; a failed save is an error of its own.
    if (result.empty() && !o.png.empty()) {
        QelRender* render = QelRender::GetInstance();
        if (render && toolpng::WriteBackBufferPng(render->GetDevice(), o.png)) {
            out += "png " + o.png + "\n";
        } else {
            err += "chartool: cannot write " + o.png + ": " + toolfiles::WhyUnwritable(o.png) + "\n";
            code = kExitFailed;
        }
    }
    if (!result.empty()) {
        err += "chartool: " + result + "\n";
        code = kExitFailed;
    }
    // The result line always goes to out, including after errors.
    out += result.empty() ? "result ok\n" : "result error " + result + "\n";
    // The player and its node go before the game: the loader first, so that no request
    // holds it.
    if (engine) engine->DetachAllBgLoader();
    npcs.clear();
    // The player is declared before the lookup, so this reset ends it while the lookup it was
    // given as load owner still exists.
    player.reset();
    // Removing the posting node by name takes every character and placeholder node with it.
    scenes->GetRoot()->DeleteChildNode(posting->GetName());
    return code;
}

}  // namespace chartool
