/*
 * Builds NPC characters in three phases. On the game thread, InitCharacter reads the base row for
 * move speed, action time and life bar, and InitDummyModel shows a translucent placeholder.
 * LoadCharacterData(bool) then queues a loader request and cuts the character node out of the
 * scene. In the loader-thread section, PostBGLoading checks that the request is for this
 * character, builds the body from the row's resource links and option file, and sets the
 * load-complete-pending flag. Back on the game thread, UpdateFrame lets one character of each kind
 * per frame run CompleteLoadCharacter, which puts the node back, drops the placeholder and starts
 * any effect body. The threads share m_bNodeCutOut, the pending flag and the zone's load tokens.
 */
#include "game/character/QelNonPlayerCharacter.h"

#include <algorithm>
#include <atomic>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/loading/QelBGNonPlayerChr.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "game/character/QelCharacterOptionList.h"
#include "game/character/QelCharacterRadius.h"
#include "game/character/QelEffectMgr.h"
#include "game/character/QelMyCharacter.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/WideString.h"
#include "platform/time/Clock.h"

namespace {

// Shared by all NPCs. fetch_add gives each request a distinct number even when loads are started
// from several threads.
std::atomic<uint32_t> s_nRequestCounter{0};
// Set through SetFallbackOptionList. OptionList uses it only when the zone has no option list.
QelCharacterOptionList* s_pFallbackOptionList = nullptr;

constexpr uint16_t kPlaceholderAlpha = 80;
// The request priorities: characters asked to load first, talk NPCs, every other NPC.
constexpr uint32_t kPriorityLoadFirst = 100;
constexpr uint32_t kPriorityTalkNpc = 10;
// In LoadCharacterData, a load-first character gets kPriorityLoadFirst whatever its kind.
constexpr uint32_t kPriorityOther = 5;
// The zone's completion token of the kinds that are neither players nor pets.
constexpr int kOtherToken = 2;
// Index into the zone's m_LoadTokens, chosen by kind in UpdateFrame.
constexpr int kPetToken = 1;
// The heights of an effect body without a resource record.
constexpr float kTallEffectHeight = 25.0f;
// Chosen in CompleteLoadCharacter when the row has no resource record: rows with kFlagTallEffect
// get 25, all others 17.
constexpr float kEffectHeight = 17.0f;
// The lying-dead animation, replayed into the Dead state.
constexpr uint16_t kAnimLyingDead = 9;
// Replayed on completion when no animation is current.
constexpr uint16_t kAnimStand = 20;

// Named effects every NPC registers, in id order: the effect define's key, or a file.
struct NamedEffect {
    int32_t id;
    const char16_t* define;
    const char16_t* file;
};
// Entries with a file register that file directly. The others look up their define through
// EffectDefine.
constexpr NamedEffect kNamedEffects[] = {
    {17, u"ID_EF_YOU_MISS", nullptr},
    {18, u"ID_EF_YOU_NORMAL_DAMAGE", nullptr},
    {19, u"ID_EF_YOU_CRI_DAMAGE", nullptr},
    {20, u"ID_EF_YOU_NORMAL_DAMAGE_NUMBER", nullptr},
    {21, u"ID_EF_YOU_CRI_DAMAGE_NUMBER", nullptr},
    {24, u"ID_EF_SKILL_SLEEP", nullptr},
    {30, u"ID_EF_FLICKER_BIPHEAD", nullptr},
    {31, nullptr, u"ef_skill_yumire_wind_damage01_cri.cfx"},
    {32, nullptr, u"magic_wand_pri_hit_cri.cfx"},
    {33, nullptr, u"magic_wand_wiz_hit_cri.cfx"},
};

// Null for a null node or one that is not a scene node.
QelSceneNode* AsScene(QelNode* node) { return dynamic_cast<QelSceneNode*>(node); }

MoString EffectDefine(const MoString& key) {
    const QelGame* game = QelGame::Instance();
    // Without a game instance, the key itself is returned as the effect name.
    return game ? game->GetEffectDefine(key) : key;
}

// The field's bytes are read as CP949 text and converted to a wide string.
MoString NarrowField(const SfBDRow& row, uint32_t offset, uint32_t size) {
    return Cp949ToWide(std::string(row.TextField(offset, size)).c_str());
}

// The first row a link member of the row names, or null.
const SfBDRow* FirstLinked(const SfBDRow* row, uint32_t member) {
    // A null row or a missing link gives null, so calls can be nested, as RowModelName does.
    const SfBDLink* link = row ? row->Link(member) : nullptr;
    SfBDLinkPos pos = link ? link->Begin() : 0;
    return link ? link->GetNext(&pos) : nullptr;
}

// Every row a link member names, in order.
std::vector<const SfBDRow*> AllLinked(const SfBDRow* row, uint32_t member) {
    std::vector<const SfBDRow*> rows;
    const SfBDLink* link = row ? row->Link(member) : nullptr;
    if (!link) return rows;
    SfBDLinkPos pos = link->Begin();
    while (const SfBDRow* next = link->GetNext(&pos)) rows.push_back(next);
    return rows;
}

// Lowercases only ASCII capitals, so the suffix must be given in lowercase. For example,
// "Boss.MFX" matches ".mfx".
bool EndsWithNoCase(const MoString& name, std::u16string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char16_t c = name[name.size() - suffix.size() + i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != suffix[i]) return false;
    }
    return true;
}


// The name cut at its last "_" with the suffix appended; unchanged without a "_".
MoString DeathName(const MoString& name, const char16_t* suffix) {
    // For example, "mob_wolf_01.mmf" cut at its last "_" with "_death.mmf" appended gives
    // "mob_wolf_death.mmf".
    const size_t cut = name.rfind(u'_');
    return cut == MoString::npos ? name : name.substr(0, cut) + suffix;
}

QelCommonBgLoader* CharacterLoader() {
    QelLibMain* engine = QelLibMain::GetInstance();
    // Null when there is no engine, or when loader 0 is not a QelCommonBgLoader.
    return engine ? dynamic_cast<QelCommonBgLoader*>(engine->FindBgLoader(0)) : nullptr;
}

}  // namespace

QelNonPlayerCharacter::QelNonPlayerCharacter() = default;

QelNonPlayerCharacter::~QelNonPlayerCharacter() { ReleaseModelEffect(); }

// Stops, detaches, ends, releases and deletes the effect, then nulls the pointer. A second call is
// therefore a no-op, which LoadCharacterData relies on before creating a new effect.
void QelNonPlayerCharacter::ReleaseModelEffect() {
    if (!m_pModelEffect) return;
    m_pModelEffect->Stop();
    m_pModelEffect->Detach();
    m_pModelEffect->End();
    m_pModelEffect->Release();
    delete m_pModelEffect;
    m_pModelEffect = nullptr;
}

uint32_t QelNonPlayerCharacter::NextRequestId() { return s_nRequestCounter.fetch_add(1); }

QelZoneObjectLookup* QelNonPlayerCharacter::GetLoadOwner() const {
    // Without an owner set, the global game zone serves as the lookup.
    return m_pLoadOwner ? m_pLoadOwner : static_cast<QelZoneObjectLookup*>(g_pGameZone);
}

QelCharacterOptionList* QelNonPlayerCharacter::OptionList() {
    if (QelGameZone* zone = g_pGameZone)
        if (QelCharacterOptionList* list = zone->GetCharacterOptionList()) return list;
    return s_pFallbackOptionList;
}

void QelNonPlayerCharacter::SetFallbackOptionList(QelCharacterOptionList* list) { s_pFallbackOptionList = list; }

void QelNonPlayerCharacter::InitSoundData() { m_bSoundDataReady = 1; }

// ---- The game thread's first steps -------------------------------------------------------------

void QelNonPlayerCharacter::InitCharacter(QelSceneNode* node) {
    // A null node is logged, and nothing is initialised.
    if (!node) {
        QelLogWriteError(u"QelNonPlayerCharacter::InitCharacter", __LINE__,
                         u"SceneNode NULL ! QelNonPlayerCharacter::InitCharacter");
        return;
    }
    // An existing node is only logged, then replaced.
    if (m_pCharNode) QelLogPrintf(u"QelNonPlayerCharacter::InitCharacter m_pCharNode Non NULL!!");
    m_pCharNode = node;
    CreateNodeLock(node);
    if (const SfBDRow* row = GetBaseData(m_nProto)) {
        // A row without a movement record, or whose class has no time, moves at 0 rather
        // than dividing by nothing.
        m_fBaseMoveSpeed = 0.0f;
        const uint8_t moveClass = row->U8(SfNpcRow::kMoveClass);
        if (const SfBDRow* movement = FirstLinked(row, SfCharRow::kSightLink);
            movement && moveClass < SfMoveRow::kClassCount) {
            const uint16_t distance = movement->U16(SfMoveRow::kDistances + 2u * moveClass);
            const uint16_t time = movement->U16(SfMoveRow::kTimes + 2u * moveClass);
            // Speed is distance over time. For example, distance 300 and time 1000 give 0.3. A
            // class outside kClassCount leaves the speed at 0.
            if (time != 0) m_fBaseMoveSpeed = float(distance) / float(time);
        }
        m_nActionTime[0] = m_nActionTime[1] = row->U32(SfCharRow::kActionTime);
        m_bNoLifeBar = (row->U32(SfNpcRow::kFlags) & SfNpcRow::kFlagNoLifeBar) != 0 ? 1 : 0;
    }
    m_pAnimController = node->GetAnimController();
    m_pSoundNode =
        AsScene(node->CreateChildNode(u"SoundNode", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
    // The upper 16 bits of the proto select its table. A loot-table character later registers the
    // ID_EF_LOOT effect.
    if ((m_nProto >> 16) == SfNpcRow::kLootTable) m_bLootObject = 1;
}

void QelNonPlayerCharacter::InitDummyModel(QelSceneNode* node) {
    if (!node) return;
    m_pPlaceholderNode = node;
    node->SetDummyModel(true);
    QelSceneNode* model = AsScene(
        node->CreateChildNode(u"DUMMY_MODEL", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
    const uint8_t kind = GetCharKind();
    // Summon pets use a fixed mesh file. Talk NPCs and all other kinds use meshes named by effect
    // defines.
    const MoString mesh = kind == kCharKindSummonPet ? MoString(u"dummy_pet.mmf")
                          : kind == kCharKindTalkNpc ? EffectDefine(u"ID_EF_MESH_DUMMY_PC_M")
                                                     : EffectDefine(u"ID_EF_MESH_DUMMY_MOB");
    if (model) {
        model->LoadMeshEntity(mesh, false, 0, 0, false, false, nullptr);
        model->SetNodeFlagsRecursive(false, false);
    }
    node->SetRenderFlagRecursive(0);
    node->SetDrawSettingRecursive(1, kPlaceholderAlpha);
}

void QelNonPlayerCharacter::LoadCharacterData(bool background) {
    // Without a character node, nothing is requested.
    if (!m_pCharNode) return;
    QelCommonBgLoader* loader = CharacterLoader();
    auto* request = new QelBGNonPlayerChr();
    request->SetPriority(m_bLoadFirst ? kPriorityLoadFirst
                         : GetCharKind() == kCharKindTalkNpc ? kPriorityTalkNpc
                                                             : kPriorityOther);
    // Unique per request. For example, net key 42 with request 7 gives "42_7".
    request->SetName(plat::FormatW(u"%d_%d", int32_t(m_NetKey), int32_t(NextRequestId())));
    request->SetTargetId(int32_t(m_NetKey));
    request->HoldTarget(this);
    request->SetLookup(GetLoadOwner());
    // The request reads the viewer's position whenever the loader sorts, long after this call:
    // it follows the terrain's view position, which lives with the world.
    if (QelTerrainSceneMgr* terrain = Terrain()) request->SetViewerPosition(&terrain->m_vViewPos.x);
    request->SetPosition(m_Position.x, m_Position.y, m_Position.z);
    // Builds at once on this thread instead of queuing. The request goes along only in the
    // background-without-loader case, so the target check in PostBGLoading applies. The request is
    // deleted here because it never reaches a loader.
    if (!background || !loader) {
        PostBGLoading(background ? request : nullptr);
        delete request;
        return;
    }
    // Out of the scene while the loader builds it: the game thread neither walks nor draws
    // it, and the character holds it until the completion puts it back.
    if (QelNode* parent = m_pCharNode->GetParent()) {
        // m_CutParent keeps the parent so that CompleteLoadCharacter can reattach the node later.
        m_CutParent.Reset(parent);
        parent->DetachChildNode(m_pCharNode->GetName());
        m_bNodeCutOut.store(1);
    }
    // Set before the push. Otherwise the loader could finish first and its
    // SetBgLoadingState(false) would be overwritten with true.
    SetBgLoadingState(true);
    loader->PushRequest(request);
}

// ---- The build (loader thread) ----------------------------------------------------------------

MoString QelNonPlayerCharacter::RowModelName(const SfBDRow* row) {
    // Empty when the resource or mesh link is missing.
    const SfBDRow* mesh = FirstLinked(FirstLinked(row, SfNpcRow::kResourceLink), SfNpcResRow::kMeshLink);
    return mesh ? NarrowField(*mesh, SfNpcMeshRow::kModel, SfNpcMeshRow::kNameBytes) : MoString();
}

MoString QelNonPlayerCharacter::RowAppearEffect(const SfBDRow* row) {
    // Only the monster tables carry the appear fields; other tables keep their own values there.
    if (!row || (row->TableId() != 0x0502 && row->TableId() != 0x0503)) return MoString();
    const uint32_t type = row->U32(SfNpcRow::kAppearType);
    // Other appear types give an empty effect name.
    if (type != 2 && type != 3) return MoString();
    return NarrowField(*row, SfNpcRow::kAppearEffect, SfNpcRow::kAppearEffectBytes);
}

MoString QelNonPlayerCharacter::RowText(const SfBDRow& row, uint32_t offset, uint32_t bytes) {
    return NarrowField(row, offset, bytes);
}

std::vector<MoString> QelNonPlayerCharacter::RowEffectFiles(const SfBDRow* row) {
    std::vector<MoString> files;
    for (const SfBDRow* effect : AllLinked(FirstLinked(row, SfNpcRow::kResourceLink), SfNpcResRow::kEffectLink))
        files.push_back(NarrowField(*effect, SfNpcEffectRow::kFile, SfNpcEffectRow::kFileBytes));
    return files;
}

void QelNonPlayerCharacter::PostBGLoading(QelRscEvent* request) {
    if (request) {
        auto* entity = dynamic_cast<QelBGEntity*>(request);
        // Requests for another character, or not of type QelBGEntity, are logged and ignored
        // without touching the loading state.
        if (!entity || entity->GetTargetRsc() != static_cast<QelRsc*>(this)) {
            QelLogPrintf(u"[%s::PostBGLoading] Not Issued by me : %s", MoString(LoaderTag()), request->GetName());
            return;
        }
    }
    // A character being removed ends loading without a build.
    if (m_bRemovalFlag) {
        SetBgLoadingState(false);
        return;
    }
    // request is a QelRscEvent*, so this calls the build overload below, not
    // LoadCharacterData(bool).
    LoadCharacterData(request);
    PostBuildSteps();
    // Marked pending only after the build, so UpdateFrame completes only a built character.
    SetLoadCompletePending(true);
    SetBgLoadingState(false);
}

void QelNonPlayerCharacter::LoadCharacterData(QelRscEvent* request) {
    if (request) {
        auto* entity = dynamic_cast<QelBGEntity*>(request);
        // Unlike PostBGLoading, a request that is not a QelBGEntity is accepted here.
        if (entity && entity->GetTargetRsc() != static_cast<QelRsc*>(this)) return;
    }
    if (m_bRemovalFlag) {
        SetBgLoadingState(false);
        return;
    }
    SetBgLoadingState(true);
    const SfBDRow* row = GetBaseData(m_nProto);
    // Returns with the loading state still set; PostBGLoading clears it afterwards.
    if (!row || !m_pCharNode) return;
    m_nActionTime[0] = m_nActionTime[1] = row->U32(SfCharRow::kActionTime);
    m_wRowValue = row->U16(SfCharRow::kTypeValue);

    const SfBDRow* resource = FirstLinked(row, SfNpcRow::kResourceLink);
    // kDefaultModel is kept when the row has no mesh record.
    MoString model = kDefaultModel;
    MoString optionFile;
    if (resource) {
        m_fNamePadHeight = float(resource->U8(SfNpcResRow::kHeight));
        if (const SfBDRow* mesh = FirstLinked(resource, SfNpcResRow::kMeshLink)) {
            model = NarrowField(*mesh, SfNpcMeshRow::kModel, SfNpcMeshRow::kNameBytes);
            optionFile = NarrowField(*mesh, SfNpcMeshRow::kOption, SfNpcMeshRow::kNameBytes);
        } else {
            QelLogPrintf(u"[QelNonPlayerCharacter::LoadCharacterData], %s", m_strName);
        }
        const MoString bone = NarrowField(*resource, SfNpcResRow::kBone, SfNpcResRow::kNameBytes);
        // The bone name "no" means no bone is attached.
        if (!bone.empty() && bone != u"no") m_pCharNode->AttachBone(bone);
    } else {
        m_fNamePadHeight = kDefaultNamePadHeight;
    }

    // An .mfx or .cfx model becomes a persistent effect body. It is only created here;
    // CompleteLoadCharacter attaches and starts it on the game thread. If creation fails, no mesh
    // is loaded either.
    if (EndsWithNoCase(model, u".mfx") || EndsWithNoCase(model, u".cfx")) {
        ReleaseModelEffect();
        QelFxManager* effects = QelFxManager::GetInstance();
        m_pModelEffect = effects ? effects->CreateEffect(model) : nullptr;
        if (m_pModelEffect) {
            m_bBodyIsEffect = 1;
            m_pModelEffect->m_bPersistent = true;
        }
    } else if (!model.empty()) {
        m_pCharNode->LoadMeshEntity(model, true, 0, 0, true, false, nullptr);
    }

    if (const SfBDRow* projectile = FirstLinked(row, SfNpcRow::kProjectileLink))
        m_strLongDistEffect = NarrowField(*projectile, SfNpcProjectileRow::kEffect, SfNpcProjectileRow::kEffectBytes);
    RegisterNamedEffects(row);

    if (request) {
        auto* entity = dynamic_cast<QelBGEntity*>(request);
        // The request's own file is loaded as a further mesh entity on the node.
        if (entity && !entity->GetFileName().empty())
            m_pCharNode->LoadMeshEntity(entity->GetFileName(), true, 0, 0, true, false, nullptr);
    }
    plat::YieldThread();
    // The option file is applied after all meshes are loaded, so its submesh textures find the
    // entities created above.
    LoadNonPlayerOptionFile(optionFile, this);
}

void QelNonPlayerCharacter::RegisterNamedEffects() { RegisterNamedEffects(GetBaseData(m_nProto)); }

void QelNonPlayerCharacter::RegisterNamedEffects(const SfBDRow* row) {
    QelEffectMgr* effects = GetEffectMgr();
    // Without an effect manager, no effect is registered.
    if (!effects) return;
    // An effect that cannot be made is skipped.
    if (const SfBDRow* resource = FirstLinked(row, SfNpcRow::kResourceLink))
        for (const SfBDRow* link : AllLinked(resource, SfNpcResRow::kEffectLink)) {
            const int32_t id = link->U16(SfNpcEffectRow::kId);
            const MoString file = NarrowField(*link, SfNpcEffectRow::kFile, SfNpcEffectRow::kFileBytes);
            effects->RegisterNamedEffect(id, plat::FormatW(u"%d_%s", id, file), file, false);
        }
    for (const NamedEffect& e : kNamedEffects) {
        const MoString file = e.file ? MoString(e.file) : EffectDefine(e.define);
        effects->RegisterNamedEffect(e.id, file, file, true);
    }
    if (m_bLootObject) {
        const MoString file = EffectDefine(u"ID_EF_LOOT");
        effects->RegisterNamedEffect(kLootEffectId, file, file, true);
    }
}

void QelNonPlayerCharacter::LoadNonPlayerOptionFile(const MoString& optionName, QelNonPlayerCharacter* character) {
    // An empty option name leaves the textures, scale and other option values unchanged.
    if (optionName.empty() || !character) return;
    QelCharacterOptionList* list = OptionList();
    // Options are fetched by the character's net key together with the option name.
    QelCharacterOption* option = list ? list->GetOrLoad(character->m_NetKey, optionName) : nullptr;
    QelSceneNode* charNode = character->m_pCharNode;
    if (!option || !charNode) return;
    for (const auto& mesh : option->m_Meshes)
        for (const auto& node : mesh->nodes) {
            QelSceneNode* target = AsScene(charNode->FindChildNode(node->name));
            if (!target) continue;
            for (const auto& entity : node->entities) {
                auto* meshEntity = dynamic_cast<QelMeshEntity*>(target->FindEntity(entity->name));
                if (!meshEntity) continue;
                for (const auto& sub : entity->subMeshes) {
                    // Submesh ids outside the entity's count are skipped.
                    if (sub->id < 0 || sub->id >= meshEntity->GetSubMeshCount()) continue;
                    QelSubMesh* subMesh = meshEntity->GetSubMesh(uint16_t(sub->id));
                    if (!subMesh) continue;
                    // A submesh without a texture is logged and skipped, keeping its current
                    // texture.
                    if (sub->texture.empty()) {
                        QelLogPrintf(u"textureName is Null [file: %s, mesh:%s, submesh: %d]", optionName, entity->name,
                                     sub->id);
                        continue;
                    }
                    subMesh->SetDiffuseTex(sub->texture);
                }
            }
        }
    // These values are copied only when both the option and the node exist.
    charNode->SetScale(option->m_fScale);
    character->m_fEffectScale = option->m_fFxScale;
    charNode->SetFxNodeScale(option->m_fFxScale);
    character->m_fMoveAniSpeed = option->m_fMoveAniSpeed;
    character->m_AlwaysEffects = option->m_AlwaysEffects;
    character->m_fKnockBackDeadAni = option->m_fKnockBackDeadAni;
    character->m_fKnockBackSpeed = option->m_fKnockBackSpeed;
}

void QelNonPlayerCharacter::BuildDeadModelNames() {
    const SfBDRow* row = GetBaseData(m_nProto);
    if (!row) return;
    const SfBDRow* resource = FirstLinked(row, SfNpcRow::kResourceLink);
    if (!resource) {
        // Without a resource record, all three names are cleared. Without a mesh record, the
        // earlier names are kept and the name is logged.
        m_strModelName.clear();
        m_strDeadMeshName.clear();
        m_strDeadBoneName.clear();
        return;
    }
    const SfBDRow* mesh = FirstLinked(resource, SfNpcResRow::kMeshLink);
    if (!mesh) {
        QelLogPrintf(u"[QelNonPlayerCharacter::LoadCharacterData], %s", m_strName);
        return;
    }
    m_strModelName = NarrowField(*mesh, SfNpcMeshRow::kModel, SfNpcMeshRow::kNameBytes);
    m_strDeadMeshName = DeathName(m_strModelName, u"_death.mmf");
    // Continuing the example: "mob_wolf_death.mmf" cut at its last "_" gives "mob_wolf_death.mbf".
    m_strDeadBoneName = DeathName(m_strDeadMeshName, u"_death.mbf");
}

void QelNonPlayerCharacter::ApplyPlacementFlags(const SfBDRow& placement) {
    // Both keep-loaded slots take whether the priority byte is non-zero.
    const uint8_t keep = placement.U8(SfWarpRow::kPriority) ? 1 : 0;
    m_bKeepLoaded[0] = keep;
    m_bKeepLoaded[1] = keep;
    // Only sets the no-death-model flag; nothing here clears it.
    if (placement.U32(SfWarpRow::kFlags) & SfWarpRow::kFlagNoDeathModel) m_bNoDeathModel = 1;
}

void QelNonPlayerCharacter::ApplyPlacementTitle(const SfBDRow& placement) {
    m_strNpcSetText = NarrowField(placement, SfWarpRow::kText, SfWarpRow::kTextBytes);
    const QelGame* game = QelGame::Instance();
    const std::string key(placement.TextField(SfWarpRow::kNameKey, SfWarpRow::kNameKeyBytes));
    const MoString title = game ? game->GetStringLocalData(key.c_str()) : MoString();
    // The title is prefixed to the name unless the two are equal. For example, "Chief " with
    // "Cook" gives "Chief Cook"; an equal title is shown once.
    SetNamePadLine1(title != m_strName ? title + m_strName : title);
}

bool QelNonPlayerCharacter::CanTakeTargetAction() {
    // The placement key puts the warp table in the upper 16 bits and the low 16 bits of
    // m_dwNpcSetId below. Without a placement row, target actions are allowed.
    const SfBDRow* placement = GetBaseData(uint32_t(SfWarpRow::kTable) << 16 | (m_dwNpcSetId & 0xFFFF));
    if (!placement) return true;
    return (placement->U32(SfWarpRow::kFlags) & (SfWarpRow::kFlagNoTarget | SfWarpRow::kFlagNoTarget2)) == 0;
}

// ---- The completion (game thread) ---------------------------------------------------------------

void QelNonPlayerCharacter::UpdateFrame() {
    if (!m_pCharNode || !IsLoadCompletePending()) return;
    QelGameZone* zone = g_pGameZone;
    // Summon pets use their own token; every other kind shares kOtherToken.
    const int token = GetCharKind() == kCharKindSummonPet ? kPetToken : kOtherToken;
    // One character of each kind completes per frame inside the zone; without one at once.
    if (zone && zone->m_LoadTokens[token] == 0) return;
    CompleteLoadCharacter();
    SetLoadCompletePending(false);
    // Clearing the token makes later characters of the same kind wait until it is non-zero again.
    if (zone) zone->m_LoadTokens[token] = 0;
}

void QelNonPlayerCharacter::CompleteLoadCharacter() {
    m_pCharNode->SetVisible(true);
    InitSoundData();
    UpdateNamePad(false);
    // exchange reads and clears the flag in one step, so the node is put back at most once per
    // cut.
    if (m_bNodeCutOut.exchange(0) != 0) {
        if (m_pPlaceholderNode) {
            // The name pad stays with the character.
            if (QelNode* pad = m_pPlaceholderNode->DetachChildNode(u"NamePad")) m_pCharNode->AddChild(pad);
            QelNode* parent = m_pPlaceholderNode->GetParent();
            // The placeholder is deleted through its parent when it has one, and directly
            // otherwise.
            if (parent)
                parent->DeleteChildNode(m_pPlaceholderNode->GetName());
            else
                delete m_pPlaceholderNode;
            m_pPlaceholderNode = nullptr;
        }
        // A parent that went meanwhile leaves the node with the character, which deletes it.
        if (QelNode* parent = CutOutParent()) parent->AddChild(m_pCharNode);
        m_CutParent.Reset();
    }
    // Without a current animation, stand is replayed with looping forced on. Otherwise the current
    // animation is replayed with its existing loop setting.
    m_nReplayAnimId = m_nCurrentAnimId == 0 ? kAnimStand : m_nCurrentAnimId;
    m_bReplayLoop = m_nCurrentAnimId == 0 ? 1 : m_bReplayLoop;
    // A character loaded while lying dead re-enters the Dead state.
    if (m_nCurrentAnimId == kAnimLyingDead) RequestState(&m_States[kStateDead], true, false, 1);
    if (QelEffectMgr* effects = GetEffectMgr()) {
        // Pending enables are flushed before pending disables.
        effects->FlushPendingEnables();
        effects->FlushPendingDisables();
    }
    if (m_pModelEffect) {
        const SfBDRow* row = GetBaseData(m_nProto);
        const SfBDRow* resource = FirstLinked(row, SfNpcRow::kResourceLink);
        // The height is the resource record's value. Without a resource record, the tall-effect
        // flag picks 25 and anything else 17.
        float height = resource ? float(resource->U8(SfNpcResRow::kHeight))
                       : row && (row->U32(SfNpcRow::kFlags) & SfNpcRow::kFlagTallEffect) != 0 ? kTallEffectHeight
                                                                                              : kEffectHeight;
        m_fNamePadHeight = height;
        if (m_pNamePadNode) m_pNamePadNode->SetPosition(0.0f, height, 0.0f);
        // Attached only once, even if completion runs again.
        if (!m_pModelEffect->IsAttached()) m_pModelEffect->Attach(m_pCharNode);
        m_pModelEffect->Start();
    }
    // Measured last, after the meshes, scale and option values are in place.
    m_fRadius = MeasureCharacterRadius(*m_pCharNode);
    SetLoadedState(true);
    m_bModelReady = 1;
}
