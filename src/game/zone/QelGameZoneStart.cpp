// The start of the game: the local player bound again in every zone load (its node, its
// sight and type from its proto row) and the server's acceptance of the start, which puts
// the zone into play.
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "engine/resource/QelVDiskMgr.h"
#include "game/character/QelEffectList.h"
#include "game/character/QelMyCharacter.h"
#include "game/item/QelItemManager.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestEventMgr.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

// Bit tested in a terrain mask kind's flags; together with an id that matches the cell, it turns
// the cell attribute on.
constexpr uint32_t kCellAttributeFlag = 0x200;

// Gives null while there is no window manager, so callers skip their movie calls instead of
// failing.
QelFlashMovie* MainMovie() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

}  // namespace

// An index at or past kRangeCount is logged and gives -1, which InitMyCharacter reads as "leave
// the name pads' distance alone". Otherwise each range takes two bytes, so index 3 reads the
// 16-bit value at kRanges + 6 of the link's first row.
int32_t QelGameZone::ChooseSightRange(const SfBDRow& row) {
    const uint32_t sight = row.U32(SfCharRow::kSight);
    if (sight >= SfSightRow::kRangeCount) {
        QelLogPrintf(u"%d : [%s] Over DEF_SIGHT Range...  value : %u", __LINE__, u"QelGameZone::InitMyCharacter", sight);
        return -1;
    }
    // The sight link can only be reached through an SfBDRecord; any other kind of row falls
    // through to a range of 0.
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    const SfBDLink* link = record ? record->Member(SfCharRow::kSightLink) : nullptr;
    SfBDLinkPos pos = link ? link->Begin() : 0;
    const SfBDRow* ranges = link ? link->GetNext(&pos) : nullptr;
    // Without its sight record every range is 0.
    return ranges ? ranges->U16(SfSightRow::kRanges + 2 * sight) : 0;
}

// Each zone load goes through these steps: record whether a local player exists, hand it to the
// quest events, load the character sync effects from the Script disk, and build its node at the
// origin with no rotation and unit scale. After that its data is loaded and its proto row gives
// its sight and type.
void QelGameZone::InitMyCharacter() {
    QelMyCharacter* me = MyCharacter();
    // Without a local player the flag is cleared and nothing else runs.
    m_bMyCharacterBound = me ? 1 : 0;
    if (!me) return;
    if (m_pQuestEventMgr) m_pQuestEventMgr->SetMyCharacter(me);
    if (QelGame* game = QelGame::Instance(); game && game->GetEffectList()) {
        QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
        if (const std::shared_ptr<MoVDFile> script = disks ? disks->FindVDisk(u"Script.mvd") : nullptr)
            game->GetEffectList()->Load(u"vdisk root\\sync\\character.syn", script.get());
    }
    if (QelSceneMgr* scene = GetSceneMgr()) {
        const MoString name = plat::FormatW(u"%s_%u", me->m_strName, me->m_NetKey);
        QelNode* node = scene->GetRoot()->CreateChildNode(name, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                                                          {1.0f, 1.0f, 1.0f});
        me->InitCharacter(dynamic_cast<QelSceneNode*>(node));
    }
    // When the proto row is missing, the sight range and type value keep their earlier values and
    // no effects are preloaded.
    me->LoadCharacterData(false);
    const SfBDRow* row = GetBaseData(me->m_nProto);
    if (!row) {
        QelLogPrintf(u"%d : [%s] Failed GetData... proto : %u", __LINE__, u"QelGameZone::InitMyCharacter",
                     me->m_nProto);
        return;
    }
    // The player's sight range (its receiver comes with the local player's class) and the
    // overlays' display range, r + 150.
    m_nSightRange = ChooseSightRange(*row);
    if (m_nSightRange >= 0)
        if (QelUINamePadContainer* pads = NamePads()) pads->SetVisibleDistance(float(m_nSightRange + 150));
    me->m_nTypeValue = row->U16(SfCharRow::kTypeValue);
    me->PreloadEffects();
}

// The start sets the overlays on and, on the first start, pushes the quick slot lock from the
// options to the movie. It then recomputes the cell attribute at the player's position, tells the
// player, and only then marks the game started and stamps the time.
void QelGameZone::ReceiveStartGame() {
    const QelGameOption* options = QelGameOption::Instance();
    QelUINamePadContainer* pads = NamePads();
    if (pads) pads->SetOverlaysOn(true);
    if (m_bFirstStart) {
        if (QelFlashMovie* movie = MainMovie()) {
            movie->Invoke(options && options->quickSlotLock ? "mc_quickslot.Lock_QuickSlot"
                                                             : "mc_quickslot.Unlock_QuickSlot");
            movie->InvokeArgs("mc_quickslot.SetGachaBtnFrame", "%d", 1);
            movie->InvokeArgs("mc_auction.IsVisibleCateGMItem", "%b", 1);
        }
    }
    // The cell under the player decides the cell attribute.
    if (QelMyCharacter* me = MyCharacter(); me && me->GetCharNode()) {
        const Vector3& at = me->GetCharNode()->GetPosition();
        float height = 0.0f;
        uint8_t attribute = QelBaseCharacter::kNoAttribute;
        // The height is asked at the player's own x and z; if the call sets no attribute, it stays
        // kNoAttribute.
        me->GetNextMovingPosHeight(at.x, at.z, &height, &attribute, nullptr, true);
        // The attribute read under the player is used as the cell index.
        UpdateCellAttribute(attribute);
    }
    if (QelMyCharacter* me = MyCharacter()) me->OnMsgStart();
    m_bGameStarted = 1;
    m_nStartTime = plat::TimeGetTime();
    const QelGame* game = QelGame::Instance();
    const bool gameRoomAccount = game && game->m_nAccountValue == 200;
    // With an account value of 200 the first-start flag is never cleared, so the movie calls
    // repeat on every start.
    if (!gameRoomAccount && m_bFirstStart) m_bFirstStart = 0;
    if (QelWorld* world = GetWorld()) world->m_bNamePad = 1;
    if (const QelMyCharacter* me = MyCharacter()) s_strMyName = me->m_strName;
    QelLogPrintf(u"ReceiveStartGame: done");
    if (QelGameZoneMonitor* monitor = GetMonitor()) monitor->OnStarted();
}

// With id 5, flags 0x201 and cell 5 this gives true; the same flags with id 4 give false.
bool QelGameZone::CellAttributeFlag(uint32_t recordIndex, uint32_t attribute, uint32_t cellIndex) {
    return recordIndex == cellIndex && (attribute & kCellAttributeFlag) != 0;
}

void QelGameZone::UpdateCellAttribute(uint32_t cellIndex) {
    const QelTerrainSceneMgr* terrain = GetTerrain();
    // With no terrain or no mask kind for the cell, the attribute is turned off.
    const QelTerrainSceneMgr::MaskKind* record = terrain ? terrain->GetMaskKind(cellIndex) : nullptr;
    ApplyCellAttribute(record && CellAttributeFlag(record->id, record->flags, cellIndex));
}

bool QelGameZone::ApplyCellAttribute(bool flag) {
    // When the flag is unchanged, nothing happens and false is returned, so item usability is only
    // updated on a change.
    if ((m_bCellAttribute != 0) == flag) return false;
    m_bCellAttribute = flag ? 1 : 0;
    // The skills' usability follows the flag.
    const QelMyCharacter* me = MyCharacter();
    // Without a player, 0 MP is passed.
    if (g_pItemMgr) g_pItemMgr->UpdateUsableByKind(QelMyCharacter::kSkillIconKind, me ? me->m_nMP : 0, flag);
    return true;
}
