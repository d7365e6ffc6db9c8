// The preview player: a copy of another player made from its character-information record,
// kept in the player map under a key of its own so that the player machinery loads, updates
// and deletes it. One at a time: a new preview sends the previous one out of view.
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "game/character/QelMyCharacter.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"

namespace {

constexpr uint16_t kGameMasterBit = 0x8000;
constexpr uint16_t kTitleTable = 0x7100;
constexpr uint16_t kWeaponTable = 0x060A;
constexpr uint16_t kLeftWeaponTable = 0x0600;

uint32_t RowProto(uint16_t table, uint16_t key) {
    const uint32_t proto = uint32_t(table) << 16 | key;
    return key != 0 && GetBaseData(proto) ? proto : 0;
}

}  // namespace

uint8_t QelGameZone::s_nPreviewCounter = 0;
uint32_t QelGameZone::s_nLastPreviewKey = 0;

QelBaseCharacter* QelGameZone::CreatePreviewPlayer(const QelCharInfoRecord& r) {
    auto player = std::make_unique<QelPlayerCharacter>();
    const QelMyCharacter* me = MyCharacter();
    const uint32_t base = me ? me->m_NetKey : 0;
    const auto keyOf = [base](uint8_t n) { return base + (uint32_t(n) << 24); };
    if ((base & (uint32_t(s_nPreviewCounter) << 24)) == (uint32_t(s_nPreviewCounter) << 24)) ++s_nPreviewCounter;
    QelLogPrintf(u"QelGameZone::CreatePreviewPlayer()");
    ReceiveDisappear(s_nLastPreviewKey, 0);
    // A key a player in view already holds would replace or lose that player: the counter
    // moves on to a free one (at most once round).
    {
        QelAutoLock lock(*this, __FILE__, __LINE__);
        for (int tries = 0; tries < 256 && FindPlayer(keyOf(s_nPreviewCounter)); ++tries) ++s_nPreviewCounter;
    }
    const uint32_t key = keyOf(s_nPreviewCounter);
    ++s_nPreviewCounter;
    s_nLastPreviewKey = key;

    player->UpdateDisplayName(player->WithPetPrefix(r.name));
    player->m_NetKey = key;
    player->SetProto(r.proto);
    player->SetBaseClass(uint16_t(r.baseClass & ~kGameMasterBit));
    player->m_strNamePadLine1 = r.secondLength ? r.secondText : MoString();
    for (size_t i = 0; i < r.titles.size(); ++i)
        player->m_AppearValues.titleProtos[i] = RowProto(kTitleTable, r.titles[i]);
    for (size_t i = 0; i < r.partItems.size(); ++i) player->SetAppearPart(kAppearPartSlots[i], r.partItems[i]);
    player->m_AppearValues.partValues = r.partValues;
    if (const uint32_t weapon = RowProto(kWeaponTable, r.weaponRow))
        player->m_dwPartProto[QelPlayerPart::kSlotWeapon] = weapon;
    if (const uint32_t left = RowProto(kLeftWeaponTable, r.leftWeaponRow))
        player->m_dwPartProto[r.leftHandFlag ? QelPlayerPart::kSlotSecondWeapon : QelPlayerPart::kSlotShield] = left;
    player->m_dwAppearance = r.appearance;

    const MoString nodeName = plat::FormatW(u"%s_Preview_%u", player->m_strName, key);
    if (QelSceneNode* node = MakeChildNode(m_pGroupNodes[kPlayerNode], nodeName)) player->InitCharacter(node);
    if (m_bDummyNode)
        player->SetPlaceholderNode(MakeChildNode(m_pGroupNodes[kDummyNode], nodeName + u"_Dummy"));
    player->OnMsgLifeState(true);
    player->SetTransparentMode(false);
    const Vector3 ground = GetGroundPos(0.0f, 0.0f);
    player->SetCharPosition(ground, true);
    player->SetDirection(0.0f, -1.0f);
    player->SetLoadOwner(this);
    player->LoadCharacterData(false);
    return InsertPlayer(std::move(player));
}
