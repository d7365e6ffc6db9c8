// Characters entering and leaving the zone's view: the player and NPC appears, the disappear
// with its fading, the renames and the preloaded global objects. Every change of the maps
// runs under the zone lock; a character leaves through the fading queue so that the tick
// destroys it once no background load can reach it any more.
#include <algorithm>
#include <cmath>

#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/character/QelNonPlayerCharFactory.h"
#include "game/character/QelNonPlayerCharacter.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/quest/QelQuestServices.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"

namespace {

constexpr uint32_t kLowMemoryMiB = 300;
constexpr uint32_t kGameMasterColor = 0xff59d6ff;
constexpr uint16_t kGameMasterBit = 0x8000;
constexpr uint16_t kFormTable = 0x6600;
constexpr uint16_t kTitleTable = 0x7100;
constexpr uint16_t kPlayerCharTable = 0x0501;
constexpr uint16_t kHiddenNpcIndex = 20400;
constexpr uint8_t kAppearStateEntering = 5;

QelGame* Game() { return QelGame::Instance(); }

MoString GameMessage(const char16_t* id) {
    const QelGame* game = Game();
    return game ? game->GetGameMessage(id) : MoString();
}

// The proto of a row of the table with that key, or 0 without the row.
uint32_t RowProto(uint16_t table, uint16_t key) {
    // Trace: table 0x7100 and key 5 give 0x71000005. Key 0 yields 0 without any lookup, and so
    // does a key whose row GetBaseData cannot find.
    const uint32_t proto = uint32_t(table) << 16 | key;
    return key != 0 && GetBaseData(proto) ? proto : 0;
}

// The effect files of the ".mfx" kind, the extension in any case (the NPC's loading reads
// the same rows that way).
bool IsMfxFile(const MoString& file) {
    // A name shorter than four characters never matches. Trace: "Hit.MFX" lowers to "hit.mfx" and
    // matches.
    const MoString lower = ToLowerString(file);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, u".mfx") == 0;
}

QelFlashMovie* MainMovie() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

}  // namespace

// Returns null when root is null or the created node is not a QelSceneNode. The new node sits at
// the origin with identity rotation and unit scale, and callers treat a null result as no node.
QelSceneNode* QelGameZone::MakeChildNode(QelSceneNode* root, const MoString& name) {
    if (!root) return nullptr;
    // A character of the same key that still fades (or waits for its deletion) holds a node
    // of this name: it keeps that node out of the scene and deletes it itself, so the two
    // never share one node.
    if (root->FindDirectChild(name)) root->DetachChildNode(name);
    QelNode* node =
        root->CreateChildNode(name, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    return dynamic_cast<QelSceneNode*>(node);
}

void QelGameZone::StartFading(std::unique_ptr<QelBaseCharacter> character) {
    // A null character is ignored. Otherwise Disappear starts its fade before the queue takes
    // ownership, and the character stays in the queue until the tick destroys it.
    if (!character) return;
    character->Disappear();
    PushFadingQueue(std::move(character));
}

// Player and NPC keys share one space. A new player (player true) evicts an NPC of the same key,
// and a new NPC evicts a player. The eviction goes through ReceiveDisappear with type 0, so the
// old character fades instead of being deleted at once.
void QelGameZone::RemoveFromOtherMap(uint32_t key, bool player) {
    const bool held = player ? FindIn(m_NpcMap, key) != nullptr : FindIn(m_PlayerMap, key) != nullptr;
    if (!held) return;
    QelLogPrintf(u"[QelGameZone::RemoveFromOtherMap] key %u leaves the %s map", key,
                 MoString(player ? u"NPC" : u"player"));
    ReceiveDisappear(key, 0);
}

// The keys are copied under the lock, so a caller can walk the vector after the lock is released
// even while the maps change.
std::vector<uint32_t> QelGameZone::GetPlayerKeys() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    std::vector<uint32_t> keys;
    for (const auto& [key, character] : m_PlayerMap) keys.push_back(key);
    return keys;
}

std::vector<uint32_t> QelGameZone::GetNonPlayerKeys() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    std::vector<uint32_t> keys;
    for (const auto& [key, character] : m_NpcMap) keys.push_back(key);
    return keys;
}

std::vector<uint32_t> QelGameZone::GetFadingKeys() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    std::vector<uint32_t> keys;
    // A key here may also be present in a live map, because a character of the same key can appear
    // again while the old one still fades.
    for (const auto& character : m_FadingQueue) keys.push_back(character->m_NetKey);
    return keys;
}

// ---- Players ----------------------------------------------------------------------------

void QelGameZone::ReceiveAppearPlayer(const QelPlayerAppearRecord& r, float direction) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // A player that is already known keeps its model and names. It takes only the transparency bit
    // 0x10, the state and the action time; the rest of the record is not reapplied.
    if (QelBaseCharacter* known = FindPlayer(r.netKey)) {
        known->SetTransparentMode((r.flags & 0x10) != 0);
        known->m_nAppearState = r.State();
        known->SetActionTime(r.actionTime);
        return;
    }
    // The memory check comes after the known-player update, so low memory blocks only the creation
    // of new players.
    if (QelD3DFunc::GetMemoryStatus() < kLowMemoryMiB) {
        QelLogPrintf(u"!!!!! Low VirtualMem !!!!!! Disable Appear Player ");
        return;
    }
    RemoveFromOtherMap(r.netKey, true);
    auto player = std::make_unique<QelPlayerCharacter>();
    player->SetPlayerFlag(true);
    player->m_NetKey = r.netKey;
    MoString name = r.name;
    // The game-master bit colors the name. A game master's name that starts with '$' is a define
    // key and is replaced by GetDefineText; every other name stays as sent.
    if (r.baseClass & kGameMasterBit) {
        player->m_nNameColor = kGameMasterColor;
        if (!name.empty() && name[0] == u'$')
            if (const QelGame* game = Game()) name = game->GetDefineText(name);
    }
    // Statue ranks 1 to 3 take precedence over the pet prefix. Trace: rank 2 reads ranks[1],
    // IDS_STATUE_RANK2. Any other rank, 0 included, goes through WithPetPrefix.
    if (r.statueRank >= 1 && r.statueRank <= 3) {
        const char16_t* const ranks[] = {u"IDS_STATUE_RANK1", u"IDS_STATUE_RANK2", u"IDS_STATUE_RANK3"};
        name = plat::FormatW(u"%s%s", GameMessage(ranks[r.statueRank - 1]), name);
    } else {
        name = player->WithPetPrefix(name);
    }
    player->UpdateDisplayName(name);

    player->SetProto(r.proto);
    // The game-master bit is masked off, so only the class bits reach SetBaseClass.
    player->SetBaseClass(uint16_t(r.baseClass & ~kGameMasterBit));
    player->SetLevel(r.level);
    player->OnMsgLifeState(r.IsAlive());
    player->SetTransparentMode((r.flags & 0x10) != 0);
    player->m_nAppearState = r.State();
    // Only the low four bits of the index are kept; for example, 0x3A becomes 0x0A.
    player->m_nNameColorIndex = uint8_t(r.nameColorIndex & 0x0F);
    player->m_strNamePadLine1 = r.secondLength ? r.secondText : MoString();
    player->SetStatueRank(r.statueRank);
    // Slot 0 takes partItem, the slots from 1 take partItems, and the slots from 7 take
    // extraPartItems. partItems must therefore hold at most six entries, or its slots would reach
    // the extra ones.
    player->SetAppearPart(kAppearPartSlots[0], r.partItem);
    for (size_t i = 0; i < r.partItems.size(); ++i) player->SetAppearPart(kAppearPartSlots[1 + i], r.partItems[i]);
    for (size_t i = 0; i < r.extraPartItems.size(); ++i)
        player->SetAppearPart(kAppearPartSlots[7 + i], r.extraPartItems[i]);
    QelPlayerCharacter::AppearValues& values = player->m_AppearValues;
    values.partValue = r.partValue;
    values.partSetValue = r.partSetValue;
    values.field48 = uint8_t(r.flags48 >> 5);
    values.partData = r.partData;
    values.classValue = r.classValue;
    values.value78 = r.value78;
    values.marks = {r.mark79, r.mark83};
    values.values = {r.value87, r.value89};
    // Both values are capped at 10; for example, 14 becomes 10 and 7 stays 7.
    values.clamped = {std::min<uint8_t>(r.value91, 10), std::min<uint8_t>(r.value92, 10)};
    // A title with key 0 or without a row in the title table is stored as proto 0.
    for (size_t i = 0; i < r.titles.size(); ++i) values.titleProtos[i] = RowProto(kTitleTable, r.titles[i]);
    values.value101 = r.value101;

    // The name and the net key are joined by an underscore, so two players of the same name still
    // get distinct nodes.
    const MoString nodeName = plat::FormatW(u"%s_%u", player->m_strName, r.netKey);
    if (QelSceneNode* node = MakeChildNode(m_pGroupNodes[kPlayerNode], nodeName)) player->InitCharacter(node);
    // Placeholder nodes exist only when dummy nodes are enabled. They hang under the dummy group
    // with the suffix "_Dummy".
    if (m_bDummyNode)
        player->SetPlaceholderNode(MakeChildNode(m_pGroupNodes[kDummyNode], nodeName + u"_Dummy"));
    // Both the server position and the shown position start on the ground under the record's cell.
    const Vector3 ground = GetGroundPos(float(r.cellX), float(r.cellZ));
    player->m_ServerPos = ground;
    player->SetCharPosition(ground, true);
    // The direction is in radians. Trace: 0 gives the vector (0, -1).
    player->SetDirection(std::sin(direction), -std::cos(direction));

    // The load owner is set before LoadCharacterData.
    player->SetLoadOwner(this);
    player->LoadCharacterData(true);
    // More players shown than the limit allows: this one stays hidden until the limit pass
    // lets it in. A shown one counts at once, so one frame's appears keep to the limit too.
    if (m_nShownPlayers > s_nShownPlayerLimit)
        player->HideByLimit();
    else
        ++m_nShownPlayers;
    // flag48 is bit 4 of flags48, while field48 takes the bits from 5 up. It is set only after the
    // load, like the action time and the death effect.
    values.flag48 = uint8_t((r.flags48 >> 4) & 1);
    player->SetActionTime(r.actionTime);
    if (!r.IsAlive()) player->OnMsgDieWithEffect(true);
    // InsertPlayer takes ownership last, once every field is set.
    InsertPlayer(std::move(player));
}

// ---- NPCs -------------------------------------------------------------------------------

bool QelGameZone::ReceiveAppearNonPlayer(std::span<const uint8_t> packet) {
    QelNpcAppearRecord record;
    // A record too short to read is logged and rejected before the zone lock is taken.
    if (!record.Read(packet)) {
        QelLogPrintf(u"[QelGameZone::ReceiveAppearNonPlayer] record of %u bytes too short", uint32_t(packet.size()));
        return false;
    }
    // The record's facing steps are converted to radians through kAppearDirectionStep.
    ReceiveAppearNonPlayer(record, float(record.facing) * kAppearDirectionStep);
    return true;
}

void QelGameZone::ReceiveAppearNonPlayer(const QelNpcAppearRecord& r, float direction) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // Unlike a known player, a known NPC is not updated at all.
    if (FindIn(m_NpcMap, r.netKey)) {
        QelLogPrintf(u"GetNonPlayer( ulNetKey ) already in NonPlayer List");
        return;
    }
    const SfBDRow* form = nullptr;
    const SfBDRow* row = nullptr;
    // A proto whose upper 16 bits name the form table is a placement form. PlacementNpc gives its
    // NPC row, and the form's proto becomes the NPC's set id and store. A form without a row is
    // logged and dropped; any other proto is looked up directly.
    if ((r.proto >> 16) == kFormTable) {
        form = GetBaseData(r.proto);
        if (!form) {
            QelLogPrintf(u"GetNonPlayer( ulNetKey ) Exist SetProto");
            return;
        }
        row = questsvc::PlacementNpc(form);
    } else {
        row = GetBaseData(r.proto);
    }
    if (!row) return;
    // If the row is missing or the factory returns null, the appear is dropped before any
    // eviction, so a player of the same key stays in place.
    std::unique_ptr<QelNonPlayerCharacter> npc = QelNonPlayerCharFactory::Create(row->ProtoId());
    if (!npc) return;
    RemoveFromOtherMap(r.netKey, false);

    MoString name = questsvc::RowName(row, SfCharRow::kNameKey);
    // An elite NPC's name gets the elite tag in parentheses in front of it.
    if (r.IsElite()) name = u"(" + GameMessage(u"IDS_ELITE_MONSTER_TAG") + u")" + name;
    npc->UpdateDisplayName(name);
    npc->m_NetKey = r.netKey;
    npc->SetProto(row->ProtoId());
    if (form) npc->m_dwNpcSetId = form->ProtoId();
    npc->SetBaseClass(r.baseClass);
    // The level comes from the NPC's row, not from the record.
    npc->SetLevel(int32_t(row->U32(SfCharRow::kLevel)));
    npc->m_nAppearState = r.AppearState();
    npc->m_bElite = r.IsElite() ? 1 : 0;

    MoString model = QelNonPlayerCharacter::RowModelName(row);
    // A row without a model name is logged with its row index, and the default model is used
    // instead.
    if (model.empty()) {
        QelLogPrintf(u"[QelGameZone::ReceiveAppearNonPlayer] CharIndex %d\tInvalid ResourceData ",
                     int32_t(row->ProtoId() & 0xFFFF));
        model = QelNonPlayerCharacter::kDefaultModel;
    }
    // NPC nodes are named by the net key alone, written as a signed decimal.
    const MoString nodeName = plat::FormatW(u"%d", int32_t(r.netKey));
    if (QelSceneNode* node = MakeChildNode(m_pGroupNodes[kNpcNode], nodeName)) npc->InitCharacter(node);
    if (m_bDummyNode) npc->SetPlaceholderNode(MakeChildNode(m_pGroupNodes[kDummyNode], nodeName + u"_Dummy"));
    // Only names ending in ".cfx" are set as the model file. The test is case-sensitive, unlike
    // IsMfxFile, and the default model goes through the same test.
    if (model.size() >= 4 && model.compare(model.size() - 4, 4, u".cfx") == 0) npc->SetModelFileName(model);

    const Vector3 ground = GetGroundPos(float(r.cellX), float(r.cellZ));
    npc->m_ServerPos = ground;
    npc->SetCharPosition(ground, true);
    npc->SetDirection(std::sin(direction), -std::cos(direction));
    // An NPC that enters view rather than standing there already shows its arrival.
    if (r.AppearState() == kAppearStateEntering) AddWorldEffect(r.netKey, row->ProtoId(), ground, direction);
    npc->OnMsgLifeState(r.IsAlive());

    if (form) npc->SetStore(form->ProtoId());
    // A transformed NPC takes its set id, name and level from the shape's placement in the form
    // table, while its store stays the one from the original form. If the shape has no row, the
    // NPC keeps its base values.
    if (r.IsTransformed()) {
        if (const SfBDRow* shape = GetBaseData(uint32_t(kFormTable) << 16 | r.formKey)) {
            const SfBDRow* shapeNpc = questsvc::PlacementNpc(shape);
            npc->m_dwNpcSetId = shape->ProtoId();
            npc->UpdateDisplayName(questsvc::RowName(shapeNpc, SfCharRow::kNameKey));
            if (shapeNpc) npc->SetLevel(int32_t(shapeNpc->U32(SfCharRow::kLevel)));
            npc->SetBaseClass(r.baseClass);
        }
    }
    // Only the row whose index equals kHiddenNpcIndex starts hidden.
    npc->SetHidden((row->ProtoId() & 0xFFFF) == kHiddenNpcIndex);
    if (npc->GetCharKind() == QelBaseCharacter::kCharKindDummyNpc) npc->SetKnockedFlag(true);
    npc->SetActionTime(r.actionTime);
    npc->SetLoadOwner(this);
    // The data is loaded only after InsertNonPlayer accepted the NPC and while the lock is still
    // held. A null result loads nothing.
    QelNonPlayerCharacter* placed = static_cast<QelNonPlayerCharacter*>(InsertNonPlayer(std::move(npc)));
    if (placed) placed->LoadCharacterData(true);
}

void QelGameZone::PreloadNpcEffects(uint16_t zoneNumber) {
    // The effect list is rebuilt on each call from the placements in the warp table whose zone
    // field equals zoneNumber.
    m_NpcMfxFiles.clear();
    const SfBDHandle* placements = SfBaseCtrl::TablePointer(SfWarpRow::kTable);
    if (!placements) return;
    SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
    uint16_t key = 0;
    SfBDRow* placement = nullptr;
    while (placements->Next(pos, key, placement)) {
        // Null rows and placements of other zones are skipped.
        if (!placement || placement->U16(SfWarpRow::kZone) != zoneNumber) continue;
        const SfBDRow* npc = questsvc::PlacementNpc(placement);
        // A placement that points at a player row is logged and skipped, so it yields neither
        // effect files nor a preload.
        if (npc && (npc->ProtoId() >> 16) == kPlayerCharTable) {
            QelLogPrintf(u"[QelGameZone::MoveZone] TABLE_CHAR_PC_DATA == GET_PROTO_TABLE( "
                         u"pNpcData->NpcData->GetProtoType() )");
            continue;
        }
        for (const MoString& file : QelNonPlayerCharacter::RowEffectFiles(npc)) {
            // The duplicate check compares exact strings, so "a.MFX" and "a.mfx" are both kept.
            if (!IsMfxFile(file) || std::find(m_NpcMfxFiles.begin(), m_NpcMfxFiles.end(), file) != m_NpcMfxFiles.end())
                continue;
            m_NpcMfxFiles.push_back(file);
        }
        if (placement->U8(SfWarpRow::kPreload) != 0) PreloadGlobalObject(placement);
    }
}

// A temporary NPC is built for each distinct proto, loaded, updated once and passed straight to
// DestroyCharacter, so it never enters any map. A null placement is logged.
void QelGameZone::PreloadGlobalObject(const SfBDRow* placement) {
    if (!placement) {
        QelLogPrintf(u"GetNonPlayer( ulNetKey ) Exist SetProto");
        return;
    }
    const SfBDRow* row = questsvc::PlacementNpc(placement);
    if (!row) return;
    const uint32_t proto = row->ProtoId();
    // Each proto is preloaded at most once. The list is not cleared here, so the protos from
    // earlier calls are skipped too.
    for (uint32_t done : m_PreloadProtos)
        if (done == proto) return;
    std::unique_ptr<QelNonPlayerCharacter> npc = QelNonPlayerCharFactory::Create(proto);
    if (!npc) return;
    // Net key 0 and no server position: this character is never addressed by the server.
    npc->m_NetKey = 0;
    npc->SetProto(proto);
    // The node index is the count of protos preloaded so far; for example, the third one gets
    // "globalobj_2".
    const MoString nodeName = plat::FormatW(u"globalobj_%d", int32_t(m_PreloadProtos.size()));
    if (QelSceneNode* node = MakeChildNode(m_pGroupNodes[kNpcNode], nodeName)) npc->InitCharacter(node);
    if (m_bDummyNode) npc->SetPlaceholderNode(MakeChildNode(m_pGroupNodes[kDummyNode], nodeName + u"_Dummy"));
    const MoString model = QelNonPlayerCharacter::RowModelName(row);
    if (model.size() >= 4 && model.compare(model.size() - 4, 4, u".cfx") == 0) npc->SetModelFileName(model);
    const Vector3 ground = GetGroundPos(float(placement->U16(SfWarpRow::kX)), float(placement->U16(SfWarpRow::kZ)));
    npc->SetCharPosition(ground, true);
    npc->SetHidden((proto & 0xFFFF) == kHiddenNpcIndex);
    if (npc->GetCharKind() == QelBaseCharacter::kCharKindDummyNpc) npc->SetKnockedFlag(true);
    // The proto is recorded before the load starts.
    m_PreloadProtos.push_back(proto);
    npc->SetLoadOwner(this);
    npc->LoadCharacterData(false);
    npc->UpdateCharacter();
    npc->Disappear();
    DestroyCharacter(std::move(npc));
}

// ---- Leaving view -----------------------------------------------------------------------

void QelGameZone::ReceiveDisappear(uint32_t key, uint8_t type) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelMyCharacter* me = MyCharacter();
    // The local player is never removed by key, and a key that no map holds is ignored.
    QelBaseCharacter* found = me && me->m_NetKey == key ? nullptr : FindCharacter(key);
    if (!found) return;
    found->m_nDisappearType = type;
    // If the leaving character is the current target, a focus request with key 0xFFFFFFFF is sent,
    // the character loses its focus flag and the target key goes back to -1.
    if (m_nTargetKey != -1 && uint32_t(m_nTargetKey) == key) {
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendFocusTarget(0xFFFFFFFFu, 0);
        found->m_bFocusedTarget = 0;
        m_nTargetKey = -1;
    }
    // A player's summoned pets start fading before the player does. An NPC is taken only when the
    // NPC map holds this exact object, and any other character that was found goes through
    // TakeSummonPet.
    if (found->GetCharKind() == QelBaseCharacter::kCharKindPlayer) {
        for (uint32_t pet : GetPetsOfOwner(key)) StartFading(TakeSummonPet(pet));
        StartFading(TakePlayer(key));
    } else if (FindIn(m_NpcMap, key) == found) {
        StartFading(TakeNonPlayer(key));
    } else {
        StartFading(TakeSummonPet(key));
    }
}

// ---- Renames ----------------------------------------------------------------------------

// The char key names the guild and friends windows' entries, which those windows rename.
void QelGameZone::ReceiveSetName(uint32_t netKey, uint32_t /*charKey*/, const MoString& name) {
    // The lookup runs under the lock and searches players, then NPCs, then summoned pets. The
    // rename itself runs after the lock is released.
    QelBaseCharacter* found = nullptr;
    {
        QelAutoLock lock(*this, __FILE__, __LINE__);
        found = FindPlayer(netKey);
        if (!found) found = FindIn(m_NpcMap, netKey);
        if (!found) found = FindIn(m_SummonPetMap, netKey);
    }
    if (!found) return;
    QelMyCharacter* me = MyCharacter();
    // Only the local player itself takes the local branch: another player named with char
    // key 0 is renamed like any other and does not send the local player back to the list.
    if (found != me) {
        found->UpdateDisplayName(name);
        return;
    }
    me->UpdateDisplayName(name);
    // The main movie gets the net key and the new name, and s_strMyName takes the local player's
    // m_strName after the update.
    if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("SetName", "%d%ls", int32_t(netKey), name.c_str());
    s_strMyName = me->m_strName;
}
