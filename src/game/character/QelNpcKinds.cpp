/*
 * Implements how each NPC kind takes its placement record, the talk NPC's head effects and quest
 * marks, each kind's steps after the model build, and the factory that picks a kind from the
 * proto's high 16 bits. SetStore stores the proto, looks up the placement record by its low 16
 * bits, then applies the flags and, for talk NPCs and dummies that are not doors, the title. A
 * talk NPC keeps its head effects in a map keyed by head-effect id. Entries can exist before the
 * head node does, and ShowHeadEffect attaches an effect only once HeadNode can make or find that
 * node.
 */
#include "game/character/QelNpcKinds.h"

#include <algorithm>
#include <new>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelNonPlayerCharFactory.h"
#include "game/shell/QelGame.h"

namespace {

// Multiplies each axis of the current scale, so it compounds with any earlier scale; for example
// (1,1,1) with factor 1.5 becomes (1.5,1.5,1.5). A null node does nothing.
void ScaleNode(QelSceneNode* node, float factor) {
    if (!node) return;
    const plat::d3dx::Vector3 s = node->GetScale();
    node->SetScale(plat::d3dx::Vector3{s.x * factor, s.y * factor, s.z * factor});
}

// The placement record of the proto; logged under the class's name when missing.
const SfBDRow* Placement(uint32_t npcSetProto, const char16_t* owner) {
    const SfBDRow* row = SfBaseCtrl::FindRow(uint16_t(npcSetProto), SfWarpRow::kTable);
    if (!row) QelLogPrintf(u"[%s::SetStore] ClZoneNpcSetData* pData NULL", owner);
    return row;
}

}  // namespace

void QelTalkNpc::SetStore(uint32_t npcSetProto) {
    // A zero proto returns before anything is stored, so m_dwNpcSetId keeps its old value.
    if (npcSetProto == 0) return;
    // The id is stored before the lookup, so a proto without a placement record is still kept.
    m_dwNpcSetId = npcSetProto;
    const SfBDRow* placement = Placement(npcSetProto, u"QelTalkNpc");
    if (!placement) return;
    ApplyPlacementFlags(*placement);
    ApplyPlacementTitle(*placement);
}

void QelTalkNpc::SetStoreExtra(uint32_t npcSetProto) {
    // A missing record returns here without the log line that SetStore writes.
    const SfBDRow* placement = SfBaseCtrl::FindRow(uint16_t(npcSetProto), SfWarpRow::kTable);
    if (!placement) return;
    const MoString file = RowText(*placement, SfWarpRow::kHeadEffectFile, SfWarpRow::kTextBytes);
    // An empty head-effect text adds nothing and leaves the shown head effect as it is.
    if (file.empty()) return;
    HeadNode();
    // AddHeadEffect ignores an id it already holds, so a later call with another file keeps the
    // first effect under id 1.
    AddHeadEffect(kHeadPlacement, file);
    // Shows effect 1 only when the quest-mark list is empty; otherwise the lowest quest state's
    // mark takes the head.
    RefreshQuestMark();
}

void QelMonsterNPC::SetStore(uint32_t npcSetProto) {
    if (npcSetProto == 0) return;
    m_dwNpcSetId = npcSetProto;
    if (const SfBDRow* placement = Placement(npcSetProto, u"QelMonsterNPC")) ApplyPlacementFlags(*placement);
}

void QelDummyNPC::SetStore(uint32_t npcSetProto) {
    if (npcSetProto == 0) return;
    m_dwNpcSetId = npcSetProto;
    const SfBDRow* placement = Placement(npcSetProto, u"QelDummyNPC");
    if (!placement) return;
    ApplyPlacementFlags(*placement);
    // A door sets the first keep byte after the placement flags, whatever the priority gave, and
    // drops its name; the title and text are skipped.
    if (m_nDummyType == kTypeDoor) {
        m_bKeepLoaded[0] = 1;
        m_strName.clear();
        return;
    }
    ApplyPlacementTitle(*placement);
}

void QelTalkNpc::CompleteLoadCharacter() {
    const uint16_t anim = m_nCurrentAnimId;
    // Ids 20, 21, 22 and 37 set the loop flag before the base completion runs; any other id leaves
    // the flag as it was.
    if (anim == 20 || anim == 21 || anim == 22 || anim == 37) m_bReplayLoop = 1;
    QelNonPlayerCharacter::CompleteLoadCharacter();
}

QelTalkNpc::~QelTalkNpc() {
    // Null entries come from AddHeadEffect with a file that is not ".cfx", and they are skipped.
    for (auto& [id, fx] : m_HeadEffects) {
        if (!fx) continue;
        fx->Stop();
        fx->Detach();
        fx->Release();
        delete fx;
    }
    m_HeadEffects.clear();
}

QelSceneNode* QelTalkNpc::HeadNode() {
    // The node is made once, at name-pad height plus 2.5; a pad height of 16 gives y = 18.5. While
    // there is no character node the result stays null, and each later call tries again.
    if (!m_pHeadEffectNode && m_pCharNode)
        m_pHeadEffectNode = dynamic_cast<QelSceneNode*>(
            m_pCharNode->CreateChildNode(u"HeadEffectNode", {0.0f, m_fNamePadHeight + kHeadAbovePad, 0.0f},
                                         {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
    return m_pHeadEffectNode;
}

void QelTalkNpc::PostBuildSteps() {
    // The stages write m_fNamePadHeight during the build, so the head node is moved back to the
    // new pad height plus 2.5.
    if (QelSceneNode* head = HeadNode()) head->SetPosition({0.0f, m_fNamePadHeight + kHeadAbovePad, 0.0f});
}

void QelTalkNpc::AddHeadEffect(uint32_t id, const MoString& file) {
    if (m_HeadEffects.count(id)) return;
    QelFxUserController* fx = nullptr;
    // The test matches ".cfx" anywhere in the lowered name. Without a match or an effect manager
    // the stored entry is null, which still counts as registered.
    if (ToLowerString(file).find(u".cfx") != MoString::npos)
        if (QelFxManager* effects = QelFxManager::GetInstance()) fx = effects->CreateEffect(file);
    m_HeadEffects.emplace(id, fx);
}

void QelTalkNpc::ShowHeadEffect(uint32_t id) {
    // The previous effect is stopped and detached but kept in the map for later reuse.
    if (const auto shown = m_HeadEffects.find(m_nCurHeadEffect); shown != m_HeadEffects.end() && shown->second) {
        shown->second->Stop();
        shown->second->Detach();
    }
    const auto next = m_HeadEffects.find(id);
    // An unknown id sets the current id to 0, so the next call has nothing to stop.
    m_nCurHeadEffect = next == m_HeadEffects.end() ? 0 : id;
    // A known id with a null effect becomes current but shows nothing.
    if (next == m_HeadEffects.end() || !next->second) return;
    if (QelSceneNode* head = HeadNode()) {
        next->second->Attach(head);
        next->second->Start();
    }
}

uint32_t QelTalkNpc::MarkOfState(uint32_t state) {
    switch (state) {
        case 4: return kHeadQuestOffered;
        case 5:
        case 6: return kHeadQuestRunning;
        case 7: return kHeadQuestDone;
        default: return 0;
    }
}

void QelTalkNpc::SetQuestMark(uint32_t state) {
    HeadNode();
    // The flag is set before the game lookup, so without a game instance the quest effects are
    // never registered on any later call.
    if (!m_bQuestEffectsRegistered) {
        m_bQuestEffectsRegistered = 1;
        if (const QelGame* game = QelGame::Instance()) {
            AddHeadEffect(kHeadQuestRunning, game->GetEffectDefine(u"ID_EF_QUEST01"));
            AddHeadEffect(kHeadQuestOffered, game->GetEffectDefine(u"ID_EF_QUEST00"));
            AddHeadEffect(kHeadQuestDone, game->GetEffectDefine(u"ID_EF_QUEST02"));
        }
    }
    const uint32_t mark = MarkOfState(state);
    // m_bHasQuest is only ever set here, never cleared.
    if (mark == kHeadQuestRunning) m_bHasQuest = 1;
    ShowHeadEffect(mark ? mark : kHeadPlacement);
}

void QelTalkNpc::RefreshQuestMark() {
    if (m_QuestMarks.empty()) {
        ShowHeadEffect(kHeadPlacement);
        return;
    }
    // A stable sort on bits 16 to 23 puts the lowest quest state first. For example, states 7 and
    // 4 put 4 first, which shows the offered mark. A lowest state without a mark leaves the
    // current effect as it is.
    std::stable_sort(m_QuestMarks.begin(), m_QuestMarks.end(),
                     [](uint32_t a, uint32_t b) { return (a >> 16 & 0xFF) < (b >> 16 & 0xFF); });
    if (const uint32_t mark = MarkOfState(m_QuestMarks.front() >> 16 & 0xFF)) ShowHeadEffect(mark);
}

void QelMonsterNPC::PostBuildSteps() {
    if (!m_pCharNode) return;
    // A giant doubles its node and takes 0.6 of its move-animation speed; after the 1.25 applied
    // below, 1.0 ends at 0.75.
    if (m_bGiant) {
        ScaleNode(m_pCharNode, kGiantScale);
        m_fMoveAniSpeed *= kGiantMoveFactor;
    }
    m_pCharNode->SetScale(m_pCharNode->GetScale());
    m_fMoveAniSpeed *= kMoveFactor;
}

void QelSummonNPC::PostBuildSteps() { ScaleNode(m_pCharNode, kScale); }

void QelDummyNPC::PostBuildSteps() {
    // A door keeps its built scale; other dummies grow by 1.5.
    if (m_nDummyType != kTypeDoor) ScaleNode(m_pCharNode, kScale);
}

// ---- The factory -----------------------------------------------------------------------------

std::unique_ptr<QelNonPlayerCharacter> QelNonPlayerCharFactory::Create(uint32_t proto) {
    QelNonPlayerCharacter* made = nullptr;
    // The kind is chosen by the high 16 bits; for example, 0x05030012 gives 0x0503, a monster.
    // 0x0504 returns null without a log line, and unknown kinds log and return null.
    switch (proto >> 16) {
    case 0x0502:
        // With nothrow new, a failed allocation gives null, which the caller receives as an empty
        // pointer.
        made = new (std::nothrow) QelTalkNpc();
        break;
    case 0x0503:
    case 0x0505:
    case 0x0509:
        made = new (std::nothrow) QelMonsterNPC();
        break;
    case 0x0504:
        return nullptr;
    case 0x0506:
    case 0x0507:
        made = new (std::nothrow) QelSummonNPC();
        break;
    case 0x0508:
        made = new (std::nothrow) QelDummyNPC(QelDummyNPC::kTypeProp);
        break;
    case 0x050A:
        made = new (std::nothrow) QelDummyNPC(QelDummyNPC::kTypeDoor);
        break;
    default:
        QelLogPrintf(u"QelNonPlayerCharFactory::Create( DWORD dwProto ) return default");
        return nullptr;
    }
    return std::unique_ptr<QelNonPlayerCharacter>(made);
}
