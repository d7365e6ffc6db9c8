// chartool npc: NPCs of a client folder's game data made by the NPC factory and loaded
// through their stages, on a recording device of the tool's own, one line each.
#include <filesystem>
#include <memory>
#include <optional>
#include <typeinfo>

#include "chartool/CharTool.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelCharacterOptionList.h"
#include "game/character/QelNonPlayerCharFactory.h"
#include "gbdtool/GbdDump.h"
#include "toolsupport/ClientFolder.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolDevice.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolText.h"

namespace chartool {

using tooltext::Float;
using tooltext::Hex32;
using tooltext::Quoted;

// PROTO@X,Y,Z: the proto in decimal or with "0x", the position as three numbers.
std::optional<NpcRequest> ParseNpc(const std::string& text) {
    // For example, "0x10@1,2.5,-3" gives proto 16 and position (1, 2.5, -3). The proto text before
    // '@' must fit in 32 bits.
    const size_t at = text.find('@');
    if (at == std::string::npos) return std::nullopt;
    const std::optional<uint64_t> proto = toolargs::ParseNumber(text.substr(0, at), UINT32_MAX);
    if (!proto) return std::nullopt;
    NpcRequest r;
    r.proto = uint32_t(*proto);
    float* axes[3] = {&r.x, &r.y, &r.z};
    size_t from = at + 1;
    for (int i = 0; i < 3; ++i) {
        // The first two axes end at a comma and the third runs to the end of the text. So
        // "1@1,2,3,4" fails, because "3,4" leaves ",4" unconsumed.
        const size_t end = i < 2 ? text.find(',', from) : text.size();
        // An empty axis such as in "5@1,,3", or a missing comma, rejects the whole argument.
        if (end == std::string::npos || end == from) return std::nullopt;
        const std::string part = text.substr(from, end - from);
        char* stop = nullptr;
        *axes[i] = std::strtof(part.c_str(), &stop);
        // strtof must consume the whole part, so "1x" or "abc" fails rather than reading as 1 or
        // 0.
        if (!stop || *stop != '\0') return std::nullopt;
        from = end + 1;
    }
    return r;
}

// The scale printed is the y component of the character node's scale, and 0 when the NPC has no
// node.
std::string NpcLine(QelNonPlayerCharacter& npc) {
    QelSceneNode* node = npc.GetCharNode();
    return "npc key=" + std::to_string(npc.m_NetKey) + " proto=" + Hex32(npc.m_nProto) +
           " class=" + tooltext::ClassName(typeid(npc)) + " kind=" + std::to_string(int(npc.GetCharKind())) +
           " model=" + Quoted(npc.m_strModelName) + " dead-mesh=" + Quoted(npc.m_strDeadMeshName) +
           " dead-bone=" + Quoted(npc.m_strDeadBoneName) + " effect-body=" + std::to_string(int(npc.m_bBodyIsEffect)) +
           " namepad-height=" + Float(npc.m_fNamePadHeight) + " radius=" + Float(npc.m_fRadius) +
           " scale=" + Float(node ? node->GetScale().y : 0.0f) + "\n";
}

// All arguments are parsed before anything is loaded, so a bad argument exits 2 without touching
// the folder.
int NpcCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::string folder;
    std::vector<NpcRequest> requests;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--client-folder") {
            if (i + 1 >= args.size()) return Usage(err, "--client-folder needs a folder");
            folder = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            return Usage(err, "unknown option " + a);
        } else if (std::optional<NpcRequest> r = ParseNpc(a)) {
            requests.push_back(*r);
        } else {
            return Usage(err, "an NPC is PROTO@X,Y,Z, not " + a);
        }
    }
    if (folder.empty()) return Usage(err, "npc needs --client-folder");
    if (requests.empty()) return Usage(err, "npc takes at least one PROTO@X,Y,Z");

    const std::string gbd = (std::filesystem::path(folder) / "Data" / "saldorine.gbd").string();
    if (const std::string why = toolfiles::WhyUnreadable(gbd); why != "cannot be read") {
        err += "chartool: " + gbd + ": " + why + "\n";
        return kExitFailed;
    }
    // The game data goes into SfBaseCtrl's current store, and GbdLoadFailure turns `fault` into
    // the one-line cause.
    SfBDLoadError fault;
    const std::u16string gbdPath = plat::Utf8ToUtf16(gbd).value_or(u"");
    if (!SfBaseCtrl::LoadFile(gbdPath.c_str(), SfBDLoadOptions{}, &fault)) {
        err += "chartool: " + GbdLoadFailure(gbdPath, fault) + "\n";
        return kExitFailed;
    }
    // From here on, every return path destroys the current store through this object's destructor.
    struct StoreRelease {
        ~StoreRelease() { SfBaseCtrl::DestroyCurrent(); }
    } store;

    // The engine's managers on a recording device, given the folder's archives.
    tooldevice::ScratchDevice device;
    // The device is published globally. The managers below are declared after DeviceRelease, so
    // they are destroyed first, while the device is still published.
    QelRender::PublishD3DDevice(device.Get());
    struct DeviceRelease {
        ~DeviceRelease() { QelRender::PublishD3DDevice(nullptr); }
    } deviceRelease;
    QelVDiskMgr disks;
    auto textures = std::make_unique<QelMeshTxtrMgr>();
    auto meshes = std::make_unique<QelMeshMgr>();
    meshes->SetShaderOn(true);
    meshes->CreateShaderDecl();
    auto skeletons = std::make_unique<QelBipDataMgr>();
    // The folder's archives are mounted only after the texture, mesh and skeleton managers exist.
    toolsupport::MountClientFolder(folder);
    QelCharacterOptionList options;
    // The fallback option list is cleared by OptionsRelease before `options` itself is destroyed,
    // because it is declared after it.
    QelNonPlayerCharacter::SetFallbackOptionList(&options);
    struct OptionsRelease {
        ~OptionsRelease() { QelNonPlayerCharacter::SetFallbackOptionList(nullptr); }
    } optionsRelease;

    QelSceneNode root(u"NPCNode", nullptr);
    QelSceneNode placeholders(u"DummyNode", nullptr);
    std::vector<std::unique_ptr<QelNonPlayerCharacter>> made;
    // Keys count only the NPCs that were made. If the first request is refused and the second is
    // made, the second gets key 1 and the name "npc_1".
    uint32_t key = 0;
    for (const NpcRequest& r : requests) {
        std::unique_ptr<QelNonPlayerCharacter> npc = QelNonPlayerCharFactory::Create(r.proto);
        if (!npc) {
            out += "npc proto=" + Hex32(r.proto) + " refused\n";
            // A refused proto prints a line but does not change the exit code.
            continue;
        }
        npc->m_NetKey = ++key;
        npc->m_strName = u"npc_" + plat::Utf8ToUtf16(std::to_string(key)).value_or(u"");
        npc->SetProto(r.proto);
        // Both the character node and its placeholder sit at the requested position with identity
        // rotation and unit scale.
        auto* node = static_cast<QelSceneNode*>(
            root.CreateChildNode(npc->m_strName, {r.x, r.y, r.z}, {0, 0, 0, 1}, {1, 1, 1}));
        npc->InitCharacter(node);
        auto* placeholder = static_cast<QelSceneNode*>(
            placeholders.CreateChildNode(npc->m_strName + u"_dummy", {r.x, r.y, r.z}, {0, 0, 0, 1}, {1, 1, 1}));
        npc->InitDummyModel(placeholder);
        npc->m_Position = {r.x, r.y, r.z};
        // The load, the frame update and the dead-model names run in that order before NpcLine
        // reads the character, including the dead-mesh and dead-bone fields.
        npc->LoadCharacterData(true);
        npc->UpdateFrame();
        npc->BuildDeadModelNames();
        out += NpcLine(*npc);
        made.push_back(std::move(npc));
    }
    // The NPCs are destroyed here, before the scene nodes, option list, managers and device they
    // were built on are torn down.
    made.clear();
    return kExitOk;
}

}  // namespace chartool
