// A player's model in three stages: the placeholder and the queued request on the game
// thread, the model built on the character loader's thread while the character's node is out
// of the scene, and the completion on the game thread at the next frame. Later part loads
// take the same road through AdditionalBGLoading and CompleteAdditionalLoadCharacter.
//
// The loader thread touches the player only through the requests' load steps, and every
// request holds the player by a counted handle, so a player deleted while a request waits
// is parked by the zone's deleter until the request lets go. The loading flags are atomics;
// the pending part loads and the request map are shared under the character's lock.
#include <algorithm>
#include <atomic>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBGPlayerChr.h"
#include "engine/loading/QelBGPlayerChrAgain.h"
#include "engine/loading/QelBGPlayerChrLOD.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelCharacterRadius.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/WideString.h"
#include "platform/time/Clock.h"

namespace {

std::atomic<uint32_t> s_nRequestCounter{0};

constexpr float kNamePadHeight = 16.5f;
constexpr float kDoubleSizeNamePadHeight = 12.0f;
constexpr float kLodFactor = 1.3f;
constexpr uint16_t kPlaceholderAlpha = 80;
// The zone's completion token of each character kind: players, pets, every other kind.
constexpr int kPlayerToken = 0;
constexpr int kPetToken = 1;
constexpr int kOtherToken = 2;
// The render group a completed character draws in.
constexpr int32_t kCharacterRenderGroup = 3;
// Bone nodes whose scale doubles with the model.
constexpr uint8_t kHeadBoneId = 7;
constexpr uint8_t kNeckBoneId = 6;

QelSceneNode* AsScene(QelNode* node) { return dynamic_cast<QelSceneNode*>(node); }

plat::d3dx::Vector3 Doubled(const plat::d3dx::Vector3& v) { return {v.x * 2.0f, v.y * 2.0f, v.z * 2.0f}; }

// The player-character row's resource data (CharResPcData), or null.
const SfBDRow* ResourceData(const SfBDRow& row) {
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    const SfBDLink* link = record ? record->Member(SfCharRow::kResourceLink) : nullptr;
    SfBDLinkPos pos = link ? link->Begin() : 0;
    return link ? link->GetNext(&pos) : nullptr;
}

QelCommonBgLoader* CharacterLoader() {
    QelLibMain* engine = QelLibMain::GetInstance();
    return engine ? dynamic_cast<QelCommonBgLoader*>(engine->FindBgLoader(0)) : nullptr;
}

// A child at the identity below the named bone of the node's skeleton; null without it.
QelSceneNode* HandNode(QelSceneNode* charNode, const char16_t* bone, const char16_t* child) {
    QelSkeletonInst* skeleton = charNode ? charNode->GetSkeleton() : nullptr;
    QelNode* boneNode = skeleton ? skeleton->FindNode(bone) : nullptr;
    if (!boneNode) return nullptr;
    if (QelNode* existing = boneNode->FindDirectChild(child)) return AsScene(existing);
    // A scene node (the bone's own children are bones), at the identity below the bone.
    auto* node = new QelSceneNode(child, charNode->GetOwner());
    if (!boneNode->AddChild(node)) {
        delete node;
        return nullptr;
    }
    return node;
}

}  // namespace

uint32_t QelPlayerCharacter::NextRequestId() { return s_nRequestCounter.fetch_add(1); }

void QelPlayerCharacter::StampLoadTick() { m_dwLoadTick.store(plat::GetTickCount()); }

QelZoneObjectLookup* QelPlayerCharacter::GetLoadOwner() const {
    return m_pLoadOwner ? m_pLoadOwner : static_cast<QelZoneObjectLookup*>(g_pGameZone);
}

size_t QelPlayerCharacter::GetPendingPartLoadCount() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_PendingPartLoads.size();
}

QelNode* QelPlayerCharacter::CutOutParent() const { return m_CutParent.Get(); }

// ---- The game thread's first steps -------------------------------------------------------------

void QelPlayerCharacter::InitCharacter(QelSceneNode* node) {
    if (!node) {
        QelLogWriteError(u"QelPlayerCharacter::InitCharacter", __LINE__,
                         u"SceneNode NULL! QelPlayerCharacter::InitCharacter");
        return;
    }
    if (m_pCharNode) QelLogPrintf(u"QelPlayerCharacter::InitCharacter m_pCharNode Non NULL!!");
    BindCharNode(node);
}

void QelPlayerCharacter::BindCharNode(QelSceneNode* node) {
    m_pCharNode = node;
    CreateNodeLock(node);
    if (const SfBDRow* row = GetBaseData(m_nProto)) m_wRowValue = row->U16(SfCharRow::kTypeValue);
    m_pAnimController = node->GetAnimController();
    m_pSoundNode =
        AsScene(node->CreateChildNode(u"SoundNode", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
    if (m_pRecordStore) m_pRecordStore->queue.clear();
}

void QelPlayerCharacter::InitDummyModel(QelSceneNode* node) {
    if (!node) return;
    m_pPlaceholderNode = node;
    node->SetDummyModel(true);
    QelSceneNode* model = AsScene(
        node->CreateChildNode(u"DUMMY_MODEL", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
    const QelGame* game = QelGame::Instance();
    const MoString key = m_byGender == 1 ? u"ID_EF_MESH_DUMMY_PC_F" : u"ID_EF_MESH_DUMMY_PC_M";
    const MoString mesh = game ? game->GetEffectDefine(key) : key;
    if (model) model->LoadMeshEntity(mesh, false, 0, 0, false, false, nullptr);
    node->SetRenderFlagRecursive(0);
    node->SetDrawSettingRecursive(1, kPlaceholderAlpha);
    if (const SfBDRow* row = GetBaseData(m_nProto))
        if (row->U8(SfCharRow::kModelFlag) != 0) m_fNamePadHeight = kNamePadHeight;
}

void QelPlayerCharacter::LoadCharacterData(bool background) {
    QelCommonBgLoader* loader = CharacterLoader();
    // A loader that would run the request at once (not threaded, not accepting while a zone
    // loads, stopping) looks the character up by its key there and then: an appearing player
    // is not in the zone's maps yet, the lookup finds nothing and the character would stay
    // loading for good, never drawn nor deleted. The build runs here instead, as that run
    // would have.
    if (background && loader && loader->QueuesRequests()) {
        auto* request = new QelBGPlayerChr();
        request->SetPriority(GetCharKind() != kCharKindPlayer ? 2 : 5);
        request->SetName(plat::FormatW(u"%d_%d", int32_t(m_NetKey), int32_t(NextRequestId())));
        request->SetTargetId(int32_t(m_NetKey));
        request->HoldTarget(this);
        request->SetLookup(GetLoadOwner());
        request->SetPosition(m_Position.x, m_Position.y, m_Position.z);
        // Out of the scene while the loader builds it: the game thread neither walks nor draws
        // it, and the character holds it until the completion puts it back.
        if (m_pCharNode) {
            if (QelNode* parent = m_pCharNode->GetParent()) {
                m_CutParent.Reset(parent);
                parent->DetachChildNode(m_pCharNode->GetName());
                m_bNodeCutOut.store(1);
            }
        }
        SetBgLoadingState(true);
        loader->PushRequest(request);
        return;
    }
    QelLogPrintf(u"[QelPlayerCharacter::LoadCharacterData] %d ", int32_t(m_NetKey));
    PostBGLoading(nullptr);
}

// ---- The build (loader thread) ----------------------------------------------------------------

void QelPlayerCharacter::PostBGLoading(QelRscEvent* request) {
    if (request) {
        auto* entity = dynamic_cast<QelBGEntity*>(request);
        if (!entity || entity->GetTargetRsc() != static_cast<QelRsc*>(this)) {
            QelLogPrintf(u"[QelPlayerCharacter::PostBGLoading] Not Issued by me : %s", request->GetName());
            return;
        }
    }
    if (m_bRemovalFlag) {
        SetBgLoadingState(false);
        QelLogPrintf(u"[QelPlayerCharacter::PostBGLoading()] IsDisappear Name : %s  PostBGLoading Failed !!", m_strName);
        return;
    }
    const SfBDRow* row = GetBaseData(m_nProto);
    if (!row) {
        SetBgLoadingState(false);
        QelLogWriteError(u"QelPlayerCharacter::PostBGLoading", __LINE__,
                         plat::FormatW(u"[QelPlayerCharacter::PostBGLoading()] Name : %s, proto %d not found, "
                                       u"PostBGLoading Failed !!",
                                       m_strName, int32_t(m_nProto)));
        return;
    }
    SetModelLoading(true);
    SetBgLoadingState(true);
    // The side's row is found by the base class even when a changed class is what makes the
    // character take one.
    if (m_nChangedClass != 0 || m_nBaseClass != 0) {
        const SfBDRow* set = SfBaseCtrl::FindRow(m_nBaseClass, SfModelSetRow::kTable);
        m_strModelSetName =
            set ? Cp949ToWide(std::string(set->TextField(SfModelSetRow::kName, SfModelSetRow::kNameBytes)).c_str())
                : MoString();
    }
    SetBaseClass(m_nBaseClass);
    m_byGender = row->U8(SfCharRow::kGender);
    const SfBDRow* resource = ResourceData(*row);
    if (!resource) {
        SetBgLoadingState(false);
        SetModelLoading(false);
        QelLogPrintf(u"QelPlayerCharacter PostBGLoading pCharPcData->CharResPcData.GetData() == NULL ");
        return;
    }
    m_fNamePadHeight = IsDoubleSize() ? kDoubleSizeNamePadHeight : kNamePadHeight;
    // A skeleton put on again takes its bones' children: the hand nodes go with it.
    for (int32_t slot : {QelPlayerPart::kSlotWeapon, QelPlayerPart::kSlotShield, QelPlayerPart::kSlotSecondWeapon})
        if (QelPlayerPart* part = GetPart(slot)) {
            part->SetNode(0, nullptr);
            part->SetNode(1, nullptr);
        }
    const MoString skeleton =
        Cp949ToWide(std::string(resource->TextField(SfCharResRow::kSkeleton, SfCharResRow::kSkeletonBytes)).c_str());
    {
        // The bones and the hand nodes below them are built in place: the game thread's walks
        // of the node (its lights, its render values) wait for them.
        const auto hold = HoldCharNode(__FILE__, __LINE__);
        if (!m_pCharNode || !m_pCharNode->AttachBone(skeleton)) {
            SetBgLoadingState(false);
            SetModelLoading(false);
            QelLogPrintf(u"QelPlayerCharacter PostBGLoading AttachSkeleton Failed !!");
            return;
        }
        InitWeaponNode();
        InitLeftHand2Node();
        InitShieldNodes();
    }
    // The body on the new skeleton; with a request the meshes come through the loader.
    AttachAllParts(request != nullptr);
    // Outside the node's lock: the effect manager's lock is taken before a node's.
    RegisterNamedEffects();
    // The chosen shape on the new skeleton, its colours on the marked meshes. The bones take
    // their world values from the model node, which the game thread may be moving meanwhile:
    // the node is held while the bones are shaped and measured.
    if (m_pCustomize) {
        const auto hold = HoldCharNode(__FILE__, __LINE__);
        m_pCustomize->SetNode(m_pCharNode);
        m_pCustomize->AttachSkeleton();
        m_pCustomize->ApplyCustomize();
    }
    if (IsSimpleModel()) UseSimpleModelTexture();
    ApplyCustomizeColors();
    // The size and the measurements read the same bones, held the same way.
    {
        const auto hold = HoldCharNode(__FILE__, __LINE__);
        if (IsDoubleSize()) {
            m_pCharNode->SetScale(Doubled(m_pCharNode->GetScale()));
            if (QelSkeletonInst* bones = m_pCharNode->GetSkeleton()) {
                for (uint8_t id : {kHeadBoneId, kNeckBoneId})
                    if (QelBoneNode* bone = bones->GetBoneById(id)) bone->SetScale(Doubled(bone->GetScale()));
            }
            m_pCharNode->SetRenderFlagRecursive(0);
        }
        // The toe and the head: a model without them keeps the previous values.
        if (QelSkeletonInst* bones = m_pCharNode->GetSkeleton()) {
            m_pCharNode->Update(false, true);
            if (QelNode* toe = bones->FindNode(u"BIP01 L TOE0")) {
                m_pToeNode = toe;
                m_fFootOffset = m_pCharNode->GetBoundingBox().GetMax().y - toe->GetWorldMatrix()._42;
            }
            if (QelNode* head = bones->FindNode(u"Bip01 Head"))
                m_fNamePadHeight = CustomizeHeight() * 0.7f + head->GetWorldMatrix()._42 -
                                   m_pCharNode->GetWorldMatrix()._42 + 4.5f;
        }
    }
    plat::YieldThread();
    StampLoadTick();
    SetLoadCompletePending(true);
    SetBgLoadingState(false);
    SetModelLoading(false);
}

void QelPlayerCharacter::InitWeaponNode() {
    QelPlayerPartWeapon* weapon = GetWeaponPart(QelPlayerPart::kSlotWeapon);
    QelSceneNode* right = HandNode(m_pCharNode, u"DB_R", u"RightHand");
    if (!right) QelLogWriteError(u"QelPlayerCharacter::InitWeaponNode", __LINE__, u"Right Hand Node NULL");
    QelSceneNode* left = HandNode(m_pCharNode, u"DB_LH", u"LeftHand");
    if (!left) QelLogWriteError(u"QelPlayerCharacter::InitWeaponNode", __LINE__, u"pLeftHandNode NULL");
    if (!weapon) return;
    weapon->SetNode(0, right);
    weapon->SetNode(1, left);
}

void QelPlayerCharacter::InitLeftHand2Node() {
    QelSceneNode* node = HandNode(m_pCharNode, u"DB_LH", u"LeftHand2");
    if (QelPlayerPartWeapon* weapon = GetWeaponPart(QelPlayerPart::kSlotSecondWeapon)) weapon->SetNode(0, node);
}

void QelPlayerCharacter::InitShieldNodes() {
    QelSceneNode* right = HandNode(m_pCharNode, u"DB_SR", u"RightShield");
    QelSceneNode* left = HandNode(m_pCharNode, u"DB_L", u"LeftShield");
    if (QelPlayerPart* shield = GetPart(QelPlayerPart::kSlotShield)) {
        shield->SetNode(0, right);
        shield->SetNode(1, left);
    }
}

// ---- The completion (game thread) ---------------------------------------------------------------

void QelPlayerCharacter::UpdateFrame() {
    if (IsVisibleReady() && !IsTextureLoading()) {
        SetVisibleReady(false);
        if (m_pCharNode) m_pCharNode->SetVisible(true);
    }
    QelGameZone* zone = g_pGameZone;
    if (!zone || zone->m_LoadTokens[kPlayerToken] != 0) {
        RefreshModelColors();
        CompleteAdditionalLoadCharacter();
    }
    if (!m_pCharNode || !IsLoadCompletePending()) return;
    const uint8_t kind = GetCharKind();
    const int token = kind == kCharKindPlayer ? kPlayerToken : kind == kCharKindSummonPet ? kPetToken : kOtherToken;
    // One character of each kind completes per frame inside the zone; without one at once.
    if (zone && zone->m_LoadTokens[token] == 0) return;
    CompleteLoadCharacter();
    SetLoadCompletePending(false);
    if (zone) zone->m_LoadTokens[token] = 0;
}

void QelPlayerCharacter::DeactivateSupersededEquip(std::vector<PendingEquip>& records) {
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t j = i + 1; j < records.size(); ++j) {
            const PendingEquip& a = records[i];
            const PendingEquip& b = records[j];
            if ((a.helmet && b.helmet) || (!a.helmet && !b.helmet && a.putOn == b.putOn && a.slot == b.slot))
                records[i].active = 0;
        }
}

void QelPlayerCharacter::CompleteLoadCharacter() {
    // A player hidden for the limit while it loaded stays hidden until it is shown again.
    const bool visible = !IsRemoveReady();
    m_pCharNode->SetVisible(visible);
    InitSoundData();
    if (m_bNodeCutOut.exchange(0) != 0) {
        if (m_pPlaceholderNode) {
            QelNode* parent = m_pPlaceholderNode->GetParent();
            if (parent)
                parent->DeleteChildNode(m_pPlaceholderNode->GetName());
            else
                delete m_pPlaceholderNode;
            m_pPlaceholderNode = nullptr;
        }
        // A parent that went meanwhile leaves the node with the character, which deletes it.
        if (QelNode* parent = CutOutParent()) parent->AddChild(m_pCharNode);
        m_pCharNode->SetVisible(visible);
        m_CutParent.Reset();
    }
    const uint16_t anim = m_nCurrentAnimId;
    m_bReplayLoop = (anim == 20 || anim == 21 || anim == 22 || anim == 37 || m_nPlayerMode == 3 ||
                     m_nPlayerMode == 4 || m_nPlayerMode == 6)
                        ? 1
                        : 0;
    m_fReplayBlend = anim == 9 ? 0.9f : 1.0f;
    m_bWeaponShown = 1;
    // What the equipment code replays: the superseded records inactive first.
    DeactivateSupersededEquip(m_PendingEquip);
    m_pCharNode->SetRenderMode(kCharacterRenderGroup);
    m_fRadius = MeasureCharacterRadius(*m_pCharNode);
    m_bModelReady = 1;
}

// ---- Part loads -----------------------------------------------------------------------------

void QelPlayerCharacter::AdditionalBGLoading(QelRscEvent* request) {
    if (m_bRemovalFlag) {
        QelLogPrintf(u"QelPlayerCharacter::AdditionalBGLoading IsDisappear additionalbgloading fail!!");
        return;
    }
    SetAdditionalLoadingState(true);
    // Every end from here clears the flag: SwitchToSimpleModel waits on it.
    struct ClearFlag {
        QelPlayerCharacter* self;
        ~ClearFlag() { self->SetAdditionalLoadingState(false); }
    } clearFlag{this};
    auto* bg = dynamic_cast<QelBGPlayerChrLOD*>(request);
    if (!bg || bg->GetKind() != QelBGEntity::BGENTITY_PLAYERCHARLOD) {
        QelLogWriteError(u"QelPlayerCharacter::AdditionalBGLoading", __LINE__,
                         u"QelPlayerCharacter::AdditionalBGLoading rpEntity != QelBGEntity::BGENTITY_PLAYERCHARLOD");
        return;
    }
    if (bg->GetTargetRsc() != static_cast<QelRsc*>(this)) {
        QelLogPrintf(u"QelPlayerCharacter::AdditionalBGLoading rpEntity->GetTargetRsc() != this !!");
        return;
    }
    if (!bg->GetPartNode()) {
        QelLogPrintf(u"QelPlayerCharacter::AdditionalBGLoading bgEntity->GetPartNode() == NULL");
        return;
    }
    if (!m_pCharNode) {
        QelLogPrintf(u"QelPlayerCharacter::AdditionalBGLoading m_pCharNode == NULL");
        return;
    }
    if (bg->m_flags[0] == 0) {
        QelGameZone* zone = g_pGameZone;
        QelCommonBgLoader* loader = CharacterLoader();
        if (zone && loader && m_bModelReady != 0 && int32_t(zone->GetPlayerCount()) > QelGameZone::s_nShownPlayerLimit) {
            // Later, once: the request comes back marked and loads whatever the count.
            bg->m_flags[0] = 1;
            bg->SetKeep(true);
            loader->PushRequest(bg);
            return;
        }
    }
    // The part that asked; else, as the body parts all draw into the character's node, the
    // part of that node that shows the request's mesh, else the first of that node.
    const MoString& meshName = bg->GetMeshName();
    QelPlayerPart* part = nullptr;
    for (const auto& candidate : m_ppParts) {
        if (candidate && candidate.get() == bg->m_pPart) {
            part = candidate.get();
            break;
        }
    }
    QelPlayerPart* firstOfNode = nullptr;
    for (const auto& candidate : m_ppParts) {
        if (part) break;
        if (!candidate || candidate->GetNode(0) != bg->GetPartNode()) continue;
        if (!firstOfNode) firstOfNode = candidate.get();
        if (meshName == candidate->GetMeshName(0) || meshName == candidate->GetMeshName(1)) part = candidate.get();
    }
    if (!part) part = firstOfNode;
    if (!part) {
        QelLogPrintf(u"QelPlayerCharacter::AdditionalBGLoading pPart == NULL");
        return;
    }
    if (meshName.empty() || meshName == u"temp") return;
    if (meshName != part->GetMeshName(0) && meshName != part->GetMeshName(1)) {
        QelLogPrintf(u"QelPlayerCharacter::AdditionalBGLoading mesh name doesn't match");
        return;
    }
    int32_t level = 0;
    if (bg->GetLODType() == 1) {
        level = 3;
    } else if (bg->GetLODType() == 0) {
        level = 1;
    } else {
        QelLogPrintf(u"QelPlayerCharacter::AdditionalBGLoading bgEntity->GetLODType() unknown");
        return;
    }
    const uint32_t key = uint32_t(bg->m_nKey);
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        if (m_PendingRequests.count(key) && m_PendingRequests[key] == kPartLoadDone) return;
    }
    auto* node = static_cast<QelSceneNode*>(bg->GetPartNode());
    std::unique_ptr<QelMeshEntityGroup> job(node->CreateMeshEntity(meshName, level, bg->m_nValue, false));
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_PendingRequests.count(key) && m_PendingRequests[key] == kPartLoadDone) return;
    const bool first = m_PendingPartLoads.empty();
    m_PendingRequests[key] = kPartLoadDone;
    auto record = std::make_unique<PendingPartLoad>();
    record->job = std::move(job);
    record->part = part;
    record->firstOfBatch = first;
    if (first) LoadNodeTextures(&record->textures);
    m_PendingPartLoads.push_back(std::move(record));
}

void QelPlayerCharacter::LoadNodeTextures(std::vector<QelRscHandle<QelRsc>>* out) {
    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
    if (!textures || !m_pCharNode) return;
    std::vector<MoString> names;
    m_pCharNode->CollectTextureNames(&names);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const bool dynamic = m_pCharNode->GetEntityMode() != 0;
    for (const MoString& name : names)
        if (!name.empty())
            if (QelRscHandle<QelMeshTxtr> texture = textures->LoadTxtr(name, dynamic))
                out->push_back(QelRscHandle<QelRsc>(texture));
}

void QelPlayerCharacter::CompleteAdditionalLoadCharacter() {
    if (m_bRemovalFlag)
        QelLogPrintf(u"CompleteAdditionalLoadCharacter() %s Player IsDissappear ", m_strName);
    for (;;) {
        std::unique_ptr<PendingPartLoad> record;
        {
            QelAutoLock lock(m_Lock, __FILE__, __LINE__);
            if (m_PendingPartLoads.empty()) return;
            record = std::move(m_PendingPartLoads.front());
            m_PendingPartLoads.pop_front();
        }
        if (m_pCharNode) {
            if (record->job && record->part) record->part->AttachMeshBasicNodeLOD(record->job.get());
            if (record->firstOfBatch) {
                if (IsSimpleModel()) {
                    UseSimpleModelTexture();
                } else {
                    for (int32_t level = 0; level <= 3; ++level) m_pCharNode->ReloadEntityTextures(level);
                }
            }
            // The new meshes take the shape and the colours.
            if (m_pCustomize) {
                m_pCustomize->AttachSkeleton();
                m_pCustomize->ApplyCustomize();
                if (record->firstOfBatch) ApplyCustomizeColors();
            }
        }
        // The record, its job and the textures it kept loaded go here.
    }
}

void QelPlayerCharacter::RefreshModelColors() {
    if (!IsTexturesLoaded() || !m_pCharNode) return;
    for (int32_t level = 0; level <= 3; ++level) m_pCharNode->ReloadEntityTextures(level);
    ApplyCustomizeColors();
    StampLoadTick();
    m_bTexturesLoaded.store(0);
    if (QelPlayerPart* face = GetPart(QelPlayerPart::kSlotFace); face && !face->GetMeshName(0).empty())
        RequestPartReload(face);
}

void QelPlayerCharacter::LoadTextures(QelRscEvent*) {
    if (m_bRemovalFlag) {
        SetTextureLoading(false);
        return;
    }
    std::vector<QelRscHandle<QelRsc>> textures;
    LoadNodeTextures(&textures);
    StampLoadTick();
    SetTextureLoading(false);
    m_bTexturesLoaded.store(1);
}

void QelPlayerCharacter::ApplyCustomizeColors() {
    if (m_pCustomize) m_pCustomize->ApplyCustomizeColor();
}

float QelPlayerCharacter::CustomizeHeight() const { return m_pCustomize ? m_pCustomize->GetHeightChange() : 0.0f; }

void QelPlayerCharacter::UseSimpleModelTexture() {
    if (m_pCharNode) m_pCharNode->ApplyMergedTextures(m_nBaseClass == 2 ? u"simple_model_s.dds" : u"simple_model_t.dds");
}

void QelPlayerCharacter::SwitchToSimpleModel() {
    SetSimpleModel(true);
    if (m_bModelReady != 0) {
        while (IsAdditionalLoadingState()) plat::Sleep(1);
        UseSimpleModelTexture();
    }
    StampLoadTick();
}

void QelPlayerCharacter::ShowByLimit() {
    SetRemoveReady(false);
    StampUpdateTick();
    SetVisibleReady(true);
    SetTextureLoading(true);
    if (QelCommonBgLoader* loader = CharacterLoader()) {
        auto* request = new QelBGPlayerChrAgain();
        request->SetName(plat::FormatW(u"%d_%d_again", int32_t(m_NetKey), int32_t(NextRequestId())));
        request->SetTargetId(int32_t(m_NetKey));
        request->HoldTarget(this);
        request->SetLookup(GetLoadOwner());
        loader->PushRequest(request);
        return;
    }
    LoadTextures(nullptr);
}

void QelPlayerCharacter::HideByLimit() {
    SetRemoveReady(true);
    // A model the loader's thread is building must be done before it goes. Only a running
    // thread ends that wait: a request still queued (at an appear the zone's lock keeps the
    // loader from even finding the character), one that ran on nothing, or a loader that
    // stopped or left would never clear the loading state.
    while (IsModelLoading() && IsLoaderThreadRunning()) plat::Sleep(1);
    StampUpdateTick();
    // Still to be built: the node is the loader's; the completion leaves it hidden.
    if (IsBgLoadingState()) return;
    if (m_pCharNode) m_pCharNode->SetVisible(false);
    m_bTexturesLoaded.store(0);
}

bool QelPlayerCharacter::IsLoaderThreadRunning() {
    const QelCommonBgLoader* loader = CharacterLoader();
    return loader && loader->IsThreaded() && !loader->IsTerminating() && !loader->IsThreadGone();
}

void QelPlayerCharacter::RequestPartReload(QelPlayerPart* part) {
    QelCommonBgLoader* loader = CharacterLoader();
    if (!part || !loader) return;
    const uint32_t id = NextRequestId();
    auto* request = new QelBGPlayerChrLOD();
    request->SetName(plat::FormatW(u"%d_%d_100", int32_t(m_NetKey), int32_t(id)));
    request->SetMeshName(u"rqst_additional_load_mesh");
    request->SetPartNode(part->GetNode(0));
    request->m_pPart = part;
    request->SetTargetId(int32_t(m_NetKey));
    request->HoldTarget(this);
    request->SetLookup(GetLoadOwner());
    request->SetCallDirect(true);
    request->m_nKey = int32_t(id);
    request->m_flags[2] = 1;
    loader->PushRequest(request);
}

void QelPlayerCharacter::ClearCharacter() {
    for (auto& part : m_ppParts)
        if (part) part->Reset();
    m_bKeyMoveLatch = 0;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        m_PendingPartLoads.clear();
        m_PendingRequests.clear();
    }
    m_PendingEquip.clear();
    m_pToeNode = nullptr;
    m_pSoundNode = nullptr;
    m_bNodeCutOut.store(0);
    m_CutParent.Reset();
    SetLoadCompletePending(false);
    ReleaseCharacter();
}

void QelPlayerCharacter::ReleaseCharacter() {
    for (auto& part : m_ppParts)
        if (part) part->Reset();
    QelBaseCharacter::ReleaseCharacter();
}

void QelPlayerCharacter::DetachPartSlot(int32_t slot) {
    if (slot < 0 || slot >= kPartSlots) return;
    QelPlayerPart* part = GetPart(slot);
    if (!part) return;
    part->DetachMesh(0);
    // The shield's second hand.
    if (slot == QelPlayerPart::kSlotShield) part->DetachMesh(1);
    part->SetProto(0);
}
