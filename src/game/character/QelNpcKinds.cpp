#include "game/character/QelNpcKinds.h"

#include <new>

#include "common/log/QelLog.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelNonPlayerCharFactory.h"

namespace {

void ScaleNode(QelSceneNode* node, float factor) {
    if (!node) return;
    const plat::d3dx::Vector3 s = node->GetScale();
    node->SetScale(plat::d3dx::Vector3{s.x * factor, s.y * factor, s.z * factor});
}

}  // namespace

void QelTalkNpc::CompleteLoadCharacter() {
    const uint16_t anim = m_nCurrentAnimId;
    if (anim == 20 || anim == 21 || anim == 22 || anim == 37) m_bReplayLoop = 1;
    QelNonPlayerCharacter::CompleteLoadCharacter();
}

void QelMonsterNPC::PostBuildSteps() {
    if (!m_pCharNode) return;
    if (m_bGiant) {
        ScaleNode(m_pCharNode, kGiantScale);
        m_fMoveAniSpeed *= kGiantMoveFactor;
    }
    m_pCharNode->SetScale(m_pCharNode->GetScale());
    m_fMoveAniSpeed *= kMoveFactor;
}

void QelSummonNPC::PostBuildSteps() { ScaleNode(m_pCharNode, kScale); }

void QelDummyNPC::PostBuildSteps() {
    if (m_nDummyType != kTypeDoor) ScaleNode(m_pCharNode, kScale);
}

// ---- The factory -----------------------------------------------------------------------------

std::unique_ptr<QelNonPlayerCharacter> QelNonPlayerCharFactory::Create(uint32_t proto) {
    QelNonPlayerCharacter* made = nullptr;
    switch (proto >> 16) {
    case 0x0502:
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
