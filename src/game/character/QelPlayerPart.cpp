/*
 * Loads and manages the meshes, colours, visibility and effects of one slot of a player character,
 * on two scene nodes at indices 0 and 1. Each mesh change collects the mesh entities a node
 * created into m_Entities under m_Lock, then RefreshNodes recolours them and reapplies visibility.
 * Node 0 can load in the background: its nodes are built at once and a QelBGPlayerChrLOD request
 * is queued, whose result comes back through AttachMeshBasicNodeLOD. Enchant effects come from an
 * XML file named after the item's enchant model, read per level and placed on the model's skeleton
 * bones; QelPlayerPartWeapon adds right- and left-hand meshes with a blade trace each.
 */
#include "game/character/QelPlayerPart.h"

#include <algorithm>
#include <optional>

#include "common/file/MoMappedFile.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "common/xml/MiniXML.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/fx/QelTraceEntity.h"
#include "engine/loading/QelBGPlayerChrLOD.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelMeshEntityGroup.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelPlayerCharacter.h"
#include "platform/text/WideString.h"

namespace {

using Vector3 = plat::d3dx::Vector3;
using Quaternion = plat::d3dx::Quaternion;

const char16_t kScriptArchive[] = u"Script.mvd";
const char16_t kEnchantFolder[] = u"vdisk root\\enchant\\";
const char16_t kEnchantNode[] = u"Enchant";
const char16_t kTraceName[2][11] = {u"RightTrace", u"LeftTrace"};
const char16_t kNoMeshNode[] = u"[QelPlayerPart::AttachMeshBasicNode] Add a mesh node does not exist can not create mesh item.";
constexpr float kRadiansPerDegree = 0.017453289f;

// Lengths must match; only A to Z are folded to lower case, and every other character must be
// equal as it is.
bool SameNoCase(const MoString& a, const char16_t* b) {
    const std::u16string_view other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(a[i]) != lower(other[i])) return false;
    }
    return true;
}

// An attribute found without regard to case; null when the element has none of that name.
const MoString* AttributeNoCase(const MiniXMLNode& node, const char16_t* name) {
    for (const MiniXMLAttribute& a : node.GetAttributes())
        if (SameNoCase(a.name, name)) return &a.value;
    return nullptr;
}

// The fallback is used only when the attribute is absent; a present value always goes through
// ParseFloatW.
float FloatAttribute(const MiniXMLNode& node, const char16_t* name, float fallback) {
    const MoString* value = AttributeNoCase(node, name);
    return value ? ParseFloatW(value->c_str()) : fallback;
}

// Cuts at the last dot and appends the extension: "sword.msh" with ".xml" gives "sword.xml"; a
// name with no dot just gains it.
MoString ReplaceExtension(const MoString& name, const char16_t* extension) {
    const size_t dot = name.rfind(u'.');
    return (dot == MoString::npos ? name : name.substr(0, dot)) + extension;
}

QelRscHandle<QelMeshData> LoadMeshData(const MoString& name) {
    QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    return meshes && !name.empty() ? meshes->LoadMesh(name) : QelRscHandle<QelMeshData>();
}

void StopAndFree(QelFxUserController& effect) {
    effect.Stop();
    effect.Detach();
    effect.Release();
}

}  // namespace

// ---- Colour records -------------------------------------------------------------------------

void QelPartColorSet::Combine() {
    // Each channel is the product of the three factor rows: 0.5, 1 and 0.8 give 0.4.
    for (int i = 0; i < 4; ++i) result[i] = factor[0][i] * factor[1][i] * factor[2][i];
}

// ---- Enchant files ----------------------------------------------------------------------------

bool ParseEnchantText(const MoString& text, QelEnchantData* out) {
    // Only the root's first child is read, and only its children named Enchant, case ignored.
    // Records are appended to *out under their level, 0 when the attribute is missing, so earlier
    // data stays unless the caller clears it. False comes only with no root element; a file
    // without Enchant elements still gives true.
    MiniXMLDoc doc;
    doc.ParseAll(text);
    const MiniXMLNode* root = doc.Root().GetChild(0);
    if (!root) return false;
    for (size_t i = 0; i < root->GetChildCount(); ++i) {
        const MiniXMLNode* element = root->GetChild(i);
        if (!SameNoCase(element->GetName(), u"Enchant")) continue;
        const MoString* levelText = AttributeNoCase(*element, u"level");
        const int32_t level = levelText ? plat::u16toi(levelText->c_str()) : 0;
        QelEnchantRecord record;
        for (size_t c = 0; c < element->GetChildCount(); ++c) {
            const MiniXMLNode& child = *element->GetChild(c);
            const MoString& name = child.GetName();
            // Child element names are compared with case, unlike attribute names; a repeated child
            // overwrites the earlier value, and unknown children are ignored.
            if (name == u"Bone") {
                const MoString* value = AttributeNoCase(child, u"name");
                record.boneName = value ? *value : MoString();
            } else if (name == u"Effect") {
                const MoString* value = AttributeNoCase(child, u"name");
                record.effectName = value ? *value : MoString();
            } else if (name == u"Pos") {
                // An attribute missing from Pos, Rot or Scale gives 0, except Rot's w and each
                // Scale axis, which give 1.
                record.position = {FloatAttribute(child, u"x", 0.0f), FloatAttribute(child, u"y", 0.0f),
                                   FloatAttribute(child, u"z", 0.0f)};
            } else if (name == u"Rot") {
                record.rotation[0] = FloatAttribute(child, u"x", 0.0f);
                record.rotation[1] = FloatAttribute(child, u"y", 0.0f);
                record.rotation[2] = FloatAttribute(child, u"z", 0.0f);
                record.rotation[3] = FloatAttribute(child, u"w", 1.0f);
            } else if (name == u"Scale") {
                record.scale = {FloatAttribute(child, u"x", 1.0f), FloatAttribute(child, u"y", 1.0f),
                                FloatAttribute(child, u"z", 1.0f)};
            }
        }
        (*out)[level].push_back(std::move(record));
    }
    return true;
}

// Gives the entry with the largest level not above level: with levels 0, 5 and 10, level 7 gives 5
// and 12 gives 10; a negative level, or one below every key, gives end.
QelEnchantData::const_iterator ChooseEnchantLevel(const QelEnchantData& data, int32_t level) {
    if (level < 0) return data.end();
    auto it = data.upper_bound(level);
    if (it == data.begin()) return data.end();
    --it;
    // Negative keys are never chosen: with levels -1 and 4, level 2 finds -1 and returns end.
    return it->first >= 0 ? it : data.end();
}

// ---- QelPlayerPart ----------------------------------------------------------------------------

QelPlayerPart::QelPlayerPart(QelPlayerCharacter* player, uint16_t partType)
    : m_pPlayer(player), m_usPartType(partType) {}

QelPlayerPart::~QelPlayerPart() {
    // The base's own reset: a derived reset has run in the derived destructor already.
    QelPlayerPart::Reset();
}

const SfBDRow* QelPlayerPart::FindPartRow(uint16_t key) { return SfBaseCtrl::FindRow(key, kFaceTable); }

MoString QelPlayerPart::FaceMeshName(const SfBDRow& row) {
    const std::string text(row.TextField(SfFaceRow::kMeshName, SfFaceRow::kMeshNameBytes));
    return Cp949ToWide(text.c_str());
}

// Show and enable flags go back to 1. The node pointers and names are cleared first, so the
// detaches only empty the entity lists and leave the nodes untouched; part effects and enchant
// data are then freed.
void QelPlayerPart::Reset() {
    m_pNode[0] = m_pNode[1] = nullptr;
    m_strMeshName[0].clear();
    m_strMeshName[1].clear();
    m_bShow[0] = m_bShow[1] = 1;
    m_bEnabled = 1;
    m_bVisible = 1;
    DetachMesh(0);
    DetachMesh(1);
    ClearPartEffects();
    ClearEnchantData();
}

// Detaches by the stored name, so callers detach before storing a new name, as both
// AttachMeshBasicNode overloads do.
void QelPlayerPart::DetachMesh(int32_t nodeIndex) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Entities[nodeIndex].clear();
    if (m_pNode[nodeIndex]) m_pNode[nodeIndex]->DetachMeshEntity(m_strMeshName[nodeIndex]);
}

// Takes what the node created since collection was switched on, keeps only mesh entities and tags
// each with this part's type. Callers hold m_Lock and have checked that the node is not null.
void QelPlayerPart::CollectEntities(int32_t nodeIndex) {
    for (QelEntity* entity : m_pNode[nodeIndex]->TakeCreatedEntities()) {
        auto* mesh = dynamic_cast<QelMeshEntity*>(entity);
        if (!mesh) continue;
        mesh->SetPartField(m_usPartType);
        m_Entities[nodeIndex].push_back(mesh);
    }
}

// Loads into node 1 at once, with no background path. The old mesh is detached only when
// detachFirst is set; an empty name is stored and returns before any load or refresh.
void QelPlayerPart::AttachMeshBasicNode(const MoString& meshName, bool detachFirst) {
    if (!m_pNode[1]) {
        QelLogPrintf(u"%s", MoString(kNoMeshNode));
        return;
    }
    if (detachFirst) DetachMesh(1);
    m_strMeshName[1] = meshName;
    if (meshName.empty()) return;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        m_pNode[1]->SetCollectCreatedEntities(true);
        m_pNode[1]->LoadMeshEntity(meshName, true, 0, 0, true, false, nullptr);
        CollectEntities(1);
        m_pNode[1]->SetCollectCreatedEntities(false);
    }
    RefreshNodes();
}

// Loads into node 0. A non-empty name first detaches the old mesh; an empty name only clears the
// stored name, so the node keeps whatever it held.
void QelPlayerPart::AttachMeshBasicNode(const MoString& meshName, QelPlayerCharacter* player, bool background,
                                        int32_t loadOption, uint32_t requestFlag, int32_t lodOption) {
    if (!m_pNode[0]) {
        QelLogPrintf(u"%s", MoString(kNoMeshNode));
        return;
    }
    if (!meshName.empty()) DetachMesh(0);
    m_strMeshName[0] = meshName;
    if (meshName.empty()) return;
    QelCommonBgLoader* loader = nullptr;
    if (QelLibMain* engine = QelLibMain::GetInstance())
        loader = dynamic_cast<QelCommonBgLoader*>(engine->FindBgLoader(0));
    // Background loading needs a player, background set, loader 0 being a QelCommonBgLoader, and
    // that loader accepting work and not terminating; otherwise the whole mesh loads right here.
    const bool queued = player && background && loader && loader->IsAccepting() && !loader->IsTerminating();
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        // The character's node lock too: the loader thread walks the nodes and entities under
        // it (a part load collecting texture names) while this builds more of them.
        std::optional<QelAutoLock> nodeLock;
        if (QelThreadLock* own = m_pNode[0]->GetLock()) nodeLock.emplace(*own, __FILE__, __LINE__);
        m_pNode[0]->SetCollectCreatedEntities(true);
        // Queued: the mesh's nodes and entities now, without their textures and other
        // levels, which the request loads; else the whole mesh at once.
        m_pNode[0]->LoadMeshEntity(meshName, true, 0, loadOption, !queued && lodOption != 0, queued, nullptr);
        CollectEntities(0);
        m_pNode[0]->SetCollectCreatedEntities(false);
    }
    // Queued once the nodes exist, so that the load finds their textures.
    if (queued) {
        // The request name joins the net key and id, e.g. key 12 and id 3 give "12_3_100". The
        // request keeps this part and holds the player; only player characters record it as a
        // pending load, keyed by id with requestFlag.
        const uint32_t id = QelPlayerCharacter::NextRequestId();
        auto* request = new QelBGPlayerChrLOD();
        request->SetName(plat::FormatW(u"%d_%d_100", int32_t(player->m_NetKey), int32_t(id)));
        request->SetMeshName(meshName);
        request->SetPartNode(m_pNode[0]);
        request->m_pPart = this;
        request->SetLODType(lodOption);
        request->SetTargetId(int32_t(player->m_NetKey));
        request->HoldTarget(player);
        request->SetLookup(player->GetLoadOwner());
        request->SetCallDirect(true);
        request->m_nValue = loadOption;
        request->m_nKey = int32_t(id);
        request->m_flags[2] = uint8_t(requestFlag);
        if (player->GetCharKind() == QelBaseCharacter::kCharKindPlayer) player->AddPendingLoadRequest(id, requestFlag);
        loader->PushRequest(request);
    }
    RefreshNodes();
}

// Merges a finished background group into node 0; a group whose file name equals the current
// node-0 mesh name is skipped. New entities are collected and the part refreshed like a normal
// attach.
void QelPlayerPart::AttachMeshBasicNodeLOD(QelMeshEntityGroup* mesh) {
    if (!mesh) return;
    if (!m_pNode[0]) {
        QelLogPrintf(u"[QelPlayerPart::AttachMeshBasicNodeLOD] Add a mesh node does not exist can not create mesh item.");
        return;
    }
    if (mesh->fileName == m_strMeshName[0]) return;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        m_pNode[0]->SetCollectCreatedEntities(true);
        m_pNode[0]->MergeLODEntity(*mesh);
        CollectEntities(0);
        m_pNode[0]->SetCollectCreatedEntities(false);
    }
    RefreshNodes();
}

// Runs after every mesh change. Weapon, shield and second-weapon parts also put both nodes in the
// weapon render group.
void QelPlayerPart::RefreshNodes() {
    ApplyColor();
    UpdateVisibleState(m_bVisible != 0);
    if (m_usPartType != kSlotWeapon && m_usPartType != kSlotShield && m_usPartType != kSlotSecondWeapon) return;
    for (QelSceneNode* node : m_pNode)
        if (node) node->SetRenderMode(kWeaponRenderGroup);
}

// The flag is stored even while the part is disabled, so a later refresh uses it. Nodes get draw
// setting 0 with kShownAlpha when visible and 1 with kHiddenAlpha otherwise; apart from that, each
// node's SetVisible follows its own m_bShow flag, and enchant effects follow node 0's.
void QelPlayerPart::UpdateVisibleState(bool visible) {
    m_bVisible = visible ? 1 : 0;
    if (!m_bEnabled) return;
    if (!m_pPlayer) {
        QelLogWriteError(u"QelPlayerPart::UpdateVisibleState", __LINE__, u"m_pPlayer");
        return;
    }
    QelSceneNode* charNode = m_pPlayer->GetCharNode();
    if (!charNode) {
        QelLogWriteError(u"QelPlayerPart::UpdateVisibleState", __LINE__, u"CharNode NULL");
        return;
    }
    // The character node's alpha and visibility are the character's own (its alpha mode and
    // visible state); the part changes only its other nodes.
    for (QelSceneNode* node : m_pNode)
        if (node && node != charNode) node->SetDrawSettingRecursive(visible ? 0 : 1, visible ? kShownAlpha : kHiddenAlpha);
    for (int i = 0; i < 2; ++i)
        if (m_pNode[i] && m_pNode[i] != charNode) m_pNode[i]->SetVisible(m_bShow[i] != 0);
    for (const auto& effect : m_EnchantEffects)
        if (QelFxSceneNode* root = effect->GetRoot()) root->SetVisible(m_bShow[0] != 0);
}

// Recombines each node's colour set and pushes RGB and alpha (channel 3) to every collected entity
// of that node, skipping those that keep their own colour.
void QelPlayerPart::ApplyColor() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    for (int i = 0; i < 2; ++i) {
        m_Color[i].Combine();
        const QelPartColorSet::Colour& c = m_Color[i].result;
        for (QelMeshEntity* entity : m_Entities[i]) {
            if (entity->KeepsColour()) continue;
            entity->SetMeshColor(c[0], c[1], c[2]);
            entity->SetMeshAlpha(c[3]);
        }
    }
}

// Ignored while the part is disabled; otherwise both nodes, their show flags and every enchant
// effect root take the same value.
void QelPlayerPart::SetShowState(bool show) {
    if (!m_bEnabled) return;
    for (int i = 0; i < 2; ++i) {
        if (m_pNode[i]) m_pNode[i]->SetVisible(show);
        m_bShow[i] = show ? 1 : 0;
    }
    for (const auto& effect : m_EnchantEffects)
        if (QelFxSceneNode* root = effect->GetRoot()) root->SetVisible(show);
}

// The effect is started on node and owned by m_PartEffects until ClearPartEffects; a failed
// creation leaves nothing stored.
void QelPlayerPart::AttachPartEffect(QelSceneNode* node, const MoString& effectName) {
    if (!node || effectName.empty()) return;
    QelFxManager* fx = QelFxManager::GetInstance();
    std::unique_ptr<QelFxUserController> effect(fx ? fx->CreateEffect(effectName) : nullptr);
    if (!effect) return;
    effect->Attach(node);
    effect->Start();
    m_PartEffects.push_back(std::move(effect));
}

void QelPlayerPart::ReleaseEffects(std::vector<std::unique_ptr<QelFxUserController>>& effects) {
    for (auto& effect : effects) StopAndFree(*effect);
    effects.clear();
}

void QelPlayerPart::ClearPartEffects() { ReleaseEffects(m_PartEffects); }

// Only stores the colour in both sets; entities change at the next ApplyColor, where Combine runs.
void QelPlayerPart::SetBaseColor(const QelPartColorSet::Colour& colour) {
    m_Color[0].SetBaseColor(colour);
    m_Color[1].SetBaseColor(colour);
}

// The right hand uses node 0 and the left node 1. From an enchant model "sword.msh", the skeleton
// "sword.mbf" is attached to the node and "sword.xml" is read from the enchant folder.
bool QelPlayerPart::SetPartsEnchantData(bool rightHand) {
    const int32_t index = rightHand ? 0 : 1;
    const SfBDRow* row = GetBaseData(m_dwProto);
    if (!row) return false;
    const std::string model(row->TextField(sfitem::kEnchantModel, sfitem::kEnchantModelSize));
    if (model.empty()) return false;
    const MoString name = Cp949ToWide(model.c_str());
    const MoString skeleton = ReplaceExtension(name, u".mbf");
    QelSceneNode* node = m_pNode[index];
    if (!node) {
        QelLogPrintf(u"Righthand weapon dummy name wrong !! Create Righthane Node Failed");
        return false;
    }
    if (!node->AttachBone(skeleton)) {
        QelLogPrintf(u"AttachSkeleton Fail %s", skeleton);
        QelLogWriteError(u"QelPlayerPart::SetPartsEnchantData", __LINE__, u"AttachSkeleton Fail");
        return false;
    }
    // Old data is kept when the skeleton fails to attach; it is cleared only once the new skeleton
    // is on, so a failed load after this leaves the part with none.
    ClearEnchantData();
    if (!LoadEnchantData(ReplaceExtension(name, u".xml"))) return false;
    ApplyEnchantEffects(index);
    return true;
}

// The file is looked up under the enchant folder in Script.mvd; parsing appends to m_EnchantData,
// which callers clear first.
bool QelPlayerPart::LoadEnchantData(const MoString& fileName) {
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    const std::shared_ptr<MoVDFile> archive = disks ? disks->FindVDisk(kScriptArchive) : nullptr;
    if (!archive) return false;
    MoMappedFile file;
    if (!QelRscMgr::OpenFileInDir(kEnchantFolder + fileName, archive.get(), file)) return false;
    const MoString text = MiniXMLDecodeText(file.GetData(), file.GetSize());
    file.Close();
    return ParseEnchantText(text, &m_EnchantData);
}

// Removes the enchant nodes and effects of earlier calls, picks the level for m_nEnchantLevel and
// gives each record an Enchant child on its bone carrying one effect. Records whose bone or effect
// is missing are skipped.
void QelPlayerPart::ApplyEnchantEffects(int32_t nodeIndex) {
    QelSceneNode* node = m_pNode[nodeIndex];
    QelSkeletonInst* skeleton = node ? node->GetSkeleton() : nullptr;
    if (!skeleton) return;
    RemoveEnchantNodes(nodeIndex);
    const auto level = ChooseEnchantLevel(m_EnchantData, m_nEnchantLevel);
    if (level == m_EnchantData.end()) return;
    QelFxManager* fx = QelFxManager::GetInstance();
    for (const QelEnchantRecord& record : level->second) {
        QelBoneNode* bone = skeleton->FindBoneByName(record.boneName);
        if (!bone) continue;
        // Records naming the same bone share one holder node, whose position and scale end up as
        // the last record's.
        QelNode* holder = bone->FindDirectChild(kEnchantNode);
        if (!holder) holder = bone->CreateChildNode(kEnchantNode, record.position, Quaternion{0, 0, 0, 1}, record.scale);
        if (!holder) continue;
        holder->SetPosition(record.position);
        holder->SetScale(record.scale);
        if (auto* scene = dynamic_cast<QelSceneNode*>(holder))
            scene->SetNodeFlagsRecursive(bone->IsShadowCaster(), bone->IsShadowReceiver());
        std::unique_ptr<QelFxUserController> effect(fx ? fx->CreateEffect(record.effectName) : nullptr);
        if (!effect) continue;
        QelFxSceneNode* root = effect->GetRoot();
        if (!root) {
            effect->Release();
            continue;
        }
        root->RestoreRootName(bone->GetName());
        if (!effect->Attach(holder)) {
            effect->Release();
            continue;
        }
        root = effect->GetRoot();
        if (root) {
            // Only scale.x sets the effect's size. Rotation is in degrees about X, then Y, then Z,
            // multiplied in that order, and w is not used: x = 90 gives about 1.5708 radians.
            root->SetUniformScale(record.scale.x);
            Quaternion qx, qy, qz, q;
            const Vector3 ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
            plat::d3dx::QuaternionRotationAxis(&qx, &ax, record.rotation[0] * kRadiansPerDegree);
            plat::d3dx::QuaternionRotationAxis(&qy, &ay, record.rotation[1] * kRadiansPerDegree);
            plat::d3dx::QuaternionRotationAxis(&qz, &az, record.rotation[2] * kRadiansPerDegree);
            plat::d3dx::QuaternionMultiply(&q, &qx, &qy);
            plat::d3dx::QuaternionMultiply(&q, &q, &qz);
            root->SetRotation(q);
            root->SetVisible(m_bShow[nodeIndex] != 0);
        }
        effect->Start();
        m_EnchantEffects.push_back(std::move(effect));
    }
    for (const auto& entry : skeleton->GetBoneNameMap())
        if (entry.second) entry.second->RefreshTransform();
}

// Frees every enchant effect of the part, not only this node's, then deletes the Enchant child of
// every bone in this node's skeleton.
void QelPlayerPart::RemoveEnchantNodes(int32_t nodeIndex) {
    // The effects under the nodes are the part's: stopped and freed before their nodes go.
    ReleaseEffects(m_EnchantEffects);
    QelSceneNode* node = m_pNode[nodeIndex];
    QelSkeletonInst* skeleton = node ? node->GetSkeleton() : nullptr;
    if (!skeleton) return;
    for (const auto& entry : skeleton->GetBoneNameMap())
        if (entry.second && entry.second->FindDirectChild(kEnchantNode)) entry.second->DeleteChildNode(kEnchantNode);
}

// Frees the data and effects; the Enchant nodes stay on the bones until RemoveEnchantNodes runs.
void QelPlayerPart::ClearEnchantData() {
    m_EnchantData.clear();
    ReleaseEffects(m_EnchantEffects);
}

// ---- QelPlayerPartWeapon ----------------------------------------------------------------------

QelPlayerPartWeapon::~QelPlayerPartWeapon() { QelPlayerPartWeapon::Reset(); }

void QelPlayerPartWeapon::Reset() {
    m_nWeaponKind = 0;
    m_pRightTrace = m_pLeftTrace = nullptr;
    m_strTraceKind.clear();
    m_bTraceOn = 0;
    QelPlayerPart::Reset();
}

// Detaches every mesh the hand holds, not just m_strMeshName; the names are gathered first so that
// the map is not walked while the detaches change it.
void QelPlayerPartWeapon::DetachMesh(int32_t nodeIndex) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Entities[nodeIndex].clear();
    QelSceneNode* node = m_pNode[nodeIndex];
    if (!node) return;
    // Every mesh the hand holds; the trace entity stays with the hand.
    std::vector<MoString> names;
    for (const auto& entry : node->GetMeshMap()) names.push_back(entry.first);
    for (const MoString& name : names) node->DetachMeshEntity(name);
}

// Any visibility change switches both traces off and clears m_bTraceOn, so ReapplyTraces keeps
// them off until ShowTraces turns them on.
void QelPlayerPartWeapon::UpdateVisibleState(bool visible) {
    QelPlayerPart::UpdateVisibleState(visible);
    m_bTraceOn = 0;
    for (QelTraceEntity* trace : {m_pRightTrace, m_pLeftTrace})
        if (trace) trace->SetEnabled(0);
}

// Colours the whole node trees, left hand then right, from each set's result rather than from the
// collected entities.
void QelPlayerPartWeapon::ApplyColor() {
    if (m_pNode[1]) m_pNode[1]->SetColorRecursive(m_Color[1].result.data());
    if (m_pNode[0]) m_pNode[0]->SetColorRecursive(m_Color[0].result.data());
}

void QelPlayerPartWeapon::RemoveTrace(int32_t nodeIndex) {
    QelTraceEntity*& trace = nodeIndex == 0 ? m_pRightTrace : m_pLeftTrace;
    if (m_pNode[nodeIndex]) m_pNode[nodeIndex]->DeleteEntity(kTraceName[nodeIndex]);
    trace = nullptr;
}

// Replaces the hand's meshes: all are detached, then an empty name removes the trace and
// refreshes. A mesh that fails to load leaves the hand empty without a refresh.
void QelPlayerPartWeapon::AttachHand(int32_t nodeIndex, const MoString& meshName) {
    QelSceneNode* hand = m_pNode[nodeIndex];
    if (!hand) {
        if (nodeIndex == 0)
            QelLogWriteError(u"QelPlayerPartWeapon::AttachMeshNodeRight", __LINE__,
                             u"Righthand Node does not exit !! Righthand weapon Put on failed!!");
        else
            QelLogPrintf(u"Lefthand Node does not exit !!! Lefthand weapon Put on failed!!");
        return;
    }
    DetachMesh(nodeIndex);
    if (meshName.empty()) {
        RemoveTrace(nodeIndex);
        RefreshNodes();
        return;
    }
    const QelRscHandle<QelMeshData> mesh = LoadMeshData(meshName);
    if (!mesh) return;
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        hand->SetCollectCreatedEntities(true);
        hand->CreateMeshEntities(mesh, false, 0, 0, false, nullptr);
        CollectEntities(nodeIndex);
        hand->SetCollectCreatedEntities(false);
    }
    // m_strWeaponMesh is shared by both hands and names the last mesh attached; SetTraceScale
    // reloads it.
    m_strWeaponMesh = meshName;
    QelTraceEntity*& trace = nodeIndex == 0 ? m_pRightTrace : m_pLeftTrace;
    // A trace exists only for a mesh with blade points and a set trace kind; an existing trace is
    // reused, and one the hand will not take is deleted.
    if (mesh->HasBladePoints() && !m_strTraceKind.empty()) {
        if (!trace) {
            trace = QelTraceEntity::Create(kTraceName[nodeIndex]);
            if (trace && !hand->AttachEntity(trace, true)) {
                delete trace;
                trace = nullptr;
            }
        }
        if (trace) {
            trace->SetTexture(m_strTraceKind);
            trace->SetBladePoints(mesh->GetBladeTip(), mesh->GetBladeBase());
        }
    } else {
        RemoveTrace(nodeIndex);
    }
    RefreshNodes();
}

void QelPlayerPartWeapon::AttachMeshNodeRight(const MoString& meshName) { AttachHand(0, meshName); }

void QelPlayerPartWeapon::AttachMeshNodeLeft(const MoString& meshName) { AttachHand(1, meshName); }

// A left-only kind goes to the left hand, both-hands puts the same mesh in each hand, and any
// other kind goes to the right hand. Traces end up switched off with m_bTraceOn cleared.
void QelPlayerPartWeapon::AttachWeapon(const MoString& meshName, uint32_t weaponKind) {
    m_nWeaponKind = weaponKind;
    if (weaponKind == kKindLeftOnly) {
        AttachMeshNodeLeft(meshName);
    } else {
        AttachMeshNodeRight(meshName);
        if (weaponKind == kKindBothHands) AttachMeshNodeLeft(meshName);
    }
    ShowTraces(false, false);
}

// Only the left-item kind is attached; any other kind just switches the traces off.
void QelPlayerPartWeapon::AttachLeftHandWeapon(const MoString& meshName, uint32_t weaponKind) {
    if (weaponKind == kKindLeftItem) {
        m_nWeaponKind = weaponKind;
        AttachMeshNodeLeft(meshName);
    }
    ShowTraces(false, false);
}

void QelPlayerPartWeapon::ClearHand(int32_t nodeIndex) {
    if (nodeIndex == 0)
        AttachMeshNodeRight(MoString());
    else
        AttachMeshNodeLeft(MoString());
}

// The hand the current kind used is emptied, and the left hand too for the none, clears-left and
// both-hands kinds; the kind then returns to 0. The trace kind is cleared first, so later attaches
// make no trace until it is set again.
void QelPlayerPartWeapon::ClearWeapons() {
    m_strTraceKind.clear();
    ClearPartEffects();
    ReleaseEffects(m_EnchantEffects);
    ClearHand(m_nWeaponKind == kKindLeftOnly ? 1 : 0);
    if (m_nWeaponKind == kKindNone || m_nWeaponKind == kKindClearsLeft || m_nWeaponKind == kKindBothHands) ClearHand(1);
    m_nWeaponKind = 0;
}

// Empties only the left hand and leaves m_nWeaponKind as it was.
void QelPlayerPartWeapon::ClearLeftWeapon() {
    m_strTraceKind.clear();
    ClearPartEffects();
    ReleaseEffects(m_EnchantEffects);
    ClearHand(1);
}

// With keep set only the entities change and m_bTraceOn stays, so ShowTraces(true, true) during
// one action is undone by ReapplyTraces.
void QelPlayerPartWeapon::ShowTraces(bool show, bool keep) {
    if (!keep) m_bTraceOn = show ? 1 : 0;
    for (QelTraceEntity* trace : {m_pRightTrace, m_pLeftTrace})
        if (trace) trace->SetEnabled(show ? 1 : 0);
}

void QelPlayerPartWeapon::ReapplyTraces() {
    for (QelTraceEntity* trace : {m_pRightTrace, m_pLeftTrace})
        if (trace) trace->SetEnabled(m_bTraceOn);
}

// Scales the blade tip and base of the last attached mesh per axis: tip (0, 1, 0) with scale (1,
// 2, 1) becomes (0, 2, 0). Nothing changes when there is no trace, no blade points or no trace
// object.
void QelPlayerPartWeapon::SetTraceScale(const Vector3& scale, bool rightHand) {
    QelTraceEntity* trace = rightHand ? m_pRightTrace : m_pLeftTrace;
    if (!trace) return;
    const QelRscHandle<QelMeshData> mesh = LoadMeshData(m_strWeaponMesh);
    if (!mesh || !mesh->HasBladePoints()) return;
    const Vector3& tip = mesh->GetBladeTip();
    const Vector3& base = mesh->GetBladeBase();
    const Vector3 scaledTip{tip.x * scale.x, tip.y * scale.y, tip.z * scale.z};
    const Vector3 scaledBase{base.x * scale.x, base.y * scale.y, base.z * scale.z};
    if (trace->GetTrace()) trace->SetBladePoints(scaledTip, scaledBase);
}
