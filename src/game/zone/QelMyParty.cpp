// The local player's party: its records, the greeting of members, the minimap marks' channel
// rule, the looting rule and the hotkey texts of the party frames.
#include "game/zone/QelMyParty.h"

#include <cassert>
#include <thread>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChannel.h"
#include "game/gui/QelGuiParty.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelKeyMap.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"

namespace {

QelFlashMovie* MainMovie() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetMainMovie() : nullptr;
}

QelGuiParty* PartyWindow() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetParty() : nullptr;
}

// The character of the key in the zone: a player, else an NPC, else a summon pet.
QelBaseCharacter* InView(uint32_t key) {
    QelGameZone* zone = g_pGameZone;
    if (!zone) return nullptr;
    // The first match wins, in the order player, NPC, pet; without a zone the answer is null.
    if (QelBaseCharacter* c = zone->FindPlayer(key)) return c;
    if (QelBaseCharacter* c = zone->FindNonPlayer(key)) return c;
    return zone->FindSummonPet(key);
}

// The text shown for a name as sent: a leading "$" names a game text.
MoString DisplayNameOf(const MoString& sent) {
    // "$IDS_X" becomes the game message for "IDS_X"; an empty name or one without the leading "$"
    // is returned as sent, and without a game instance the result is empty.
    if (sent.empty() || sent[0] != u'$') return sent;
    const QelGame* game = QelGame::Instance();
    return game ? game->GetGameMessage(sent.substr(1)) : MoString();
}

}  // namespace

QelMyParty::QelMyParty(QelMyCharacter* owner) : m_pOwner(owner) {}

QelMyParty::~QelMyParty() = default;

void QelMyParty::CheckThread() const {
#ifndef NDEBUG
    // Records are handed out past the lock: only the game thread may change the party.
    static const std::thread::id gameThread = std::this_thread::get_id();
    // The function-local static is fixed on the first call, so whichever thread first calls a
    // checked method counts as the game thread; release builds skip the check.
    assert(std::this_thread::get_id() == gameThread);
#endif
}

// The own record is recognised by comparing names with this, not by key, in AddPlayer,
// SetPlayerZone, OnMsgPartyPlayerHi and GetMyRecord.
MoString QelMyParty::MyName() const { return m_pOwner ? m_pOwner->m_strDisplayName : MoString(); }

void QelMyParty::AddPlayer(const MoString& name, uint16_t level, uint8_t extraFlag, uint32_t dataWord2,
                           uint32_t dataWord3, uint32_t characterKey, uint16_t dataByte2, uint32_t serial,
                           uint32_t ownerSerial, uint8_t dataByte, uint32_t dataWord4, uint8_t dataByte3) {
    CheckThread();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelPartyMember* record = nullptr;
    for (auto it = m_Members.begin(); it != m_Members.end(); ++it) {
        // The serial pair identifies the member: the same key reuses the record and refreshes it
        // in place, while another key erases the old record so that a new one is made under the
        // new key. The break right after the erase keeps the loop from using the erased iterator.
        if (it->second->serial != serial || it->second->ownerSerial != ownerSerial) continue;
        if (it->first == characterKey) record = it->second.get();
        else m_Members.erase(it);
        break;
    }
    // A new record is filled through record and only inserted at the end, where it replaces any
    // record already held under this key.
    std::unique_ptr<QelPartyMember> made;
    if (!record) {
        made = std::make_unique<QelPartyMember>();
        record = made.get();
    }
    const MoString myName = MyName();
    record->level = level;
    record->serial = serial;
    record->ownerSerial = ownerSerial;
    record->sentName = name;
    record->displayName = DisplayNameOf(name);
    record->extraFlag = extraFlag;
    record->dataByte = dataByte;
    record->characterKey = characterKey;
    record->dataWord2 = dataWord2;
    // The slot is chosen by comparing the name as sent with the local player's name; the own
    // record always gets slot 0.
    record->slot = name == myName ? 0 : m_nNextSlot;
    // dataWord3 is stored as 0 whenever extraFlag is non-zero.
    record->dataWord3 = extraFlag ? 0 : dataWord3;
    record->dataByte2 = dataByte2;
    // Keys 0 to 255 mark the member offline.
    record->offline = characterKey <= kOfflineKeyLimit;
    record->dataByte3 = dataByte3;
    record->dataWord4 = dataWord4;
    if (made) m_Members[characterKey] = std::move(made);
    // The member's name pad, the party frame and the minimap mark come with their windows;
    // the slot is the party's.
    if (record->displayName != myName && !record->offline) ++m_nNextSlot;
    if (QelGameZone* zone = g_pGameZone) zone->RefreshTargetMarker();
}

// Erasing a key that is absent does nothing.
void QelMyParty::ForgetMember(uint32_t characterKey) { m_Members.erase(characterKey); }

void QelMyParty::DelPlayer(uint32_t characterKey) {
    CheckThread();
    QelGameZone* zone = g_pGameZone;
    // Without a zone the call returns before logging or removing anything.
    if (!zone) return;
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelLogPrintf(u"[QelMyParty::DelPlayer]");
    if (!m_Members.count(characterKey)) {
        QelLogPrintf(u"[QelMyParty::DelPlayer] invalide Partyplayer");
        return;
    }
    ForgetMember(characterKey);
    // The character's name pad returns to its plain colour: the party colour is asked of
    // the party.
    if (QelBaseCharacter* c = InView(characterKey)) c->RefreshNameColor();
    zone->RefreshTargetMarker();
}

void QelMyParty::LeavePlayer(uint32_t characterKey) {
    CheckThread();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // DelPlayer does the removal; the slots are only packed once every remaining member is in
    // view.
    DelPlayer(characterKey);
    PackSlotsWhenAllInView();
}

void QelMyParty::PackSlotsWhenAllInView() {
    // Invokes mc_party.PackSlots only when IsEveryoneInView holds.
    if (IsEveryoneInView())
        if (QelFlashMovie* main = MainMovie()) main->Invoke("mc_party.PackSlots");
}

void QelMyParty::DelAllPlayers() {
    CheckThread();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    while (!m_Members.empty()) {
        // The first key is taken on each round because erasing invalidates the map's iterators;
        // each character's name colour is refreshed after its record is gone.
        const uint32_t key = m_Members.begin()->first;
        ForgetMember(key);
        if (QelBaseCharacter* c = InView(key)) c->RefreshNameColor();
    }
    // Unlike Clear, the next slot starts again at 1.
    m_nNextSlot = 1;
    if (QelGameZone* zone = g_pGameZone) zone->RefreshTargetMarker();
}

void QelMyParty::Clear() {
    CheckThread();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelLogPrintf(u"[QelMyParty::Clear]");
    // Neither the name colours nor the target marker are refreshed here.
    m_Members.clear();
}

QelPartyMember* QelMyParty::GetPlayer(uint32_t characterKey) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    const auto it = m_Members.find(characterKey);
    // The pointer is used after the lock is released, and it stays valid until its record is
    // erased or replaced.
    return it == m_Members.end() ? nullptr : it->second.get();
}

QelPartyMember* QelMyParty::GetPlayerAt(uint16_t index) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // Counts in ascending key order: with keys 300, 512 and 900, index 1 gives the record of 512
    // and index 3 gives null.
    if (index >= m_Members.size()) return nullptr;
    auto it = m_Members.begin();
    std::advance(it, index);
    return it->second.get();
}

QelPartyMember* QelMyParty::FindBySerial(uint32_t serial, uint32_t ownerSerial) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (const auto& [key, record] : m_Members)
        if (record->serial == serial && record->ownerSerial == ownerSerial) return record.get();
    return nullptr;
}

QelPartyMember* QelMyParty::FindByName(const MoString& name) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (const auto& [key, record] : m_Members)
        if (record->displayName == name) return record.get();
    return nullptr;
}

// The record whose display name equals the owner's display name.
QelPartyMember* QelMyParty::GetMyRecord() { return FindByName(MyName()); }

size_t QelMyParty::GetCount() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    return m_Members.size();
}

int32_t QelMyParty::CountDeadInView() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    int32_t count = 0;
    for (const auto& [key, record] : m_Members)
        if (QelBaseCharacter* c = InView(key); c && c->IsDead()) ++count;
    return count;
}

int32_t QelMyParty::CountInView() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    int32_t count = 0;
    // A member is present when the zone holds its character and the character is loaded.
    for (const auto& [key, record] : m_Members)
        if (QelBaseCharacter* c = InView(key); c && c->IsLoadedState()) ++count;
    return count;
}

bool QelMyParty::IsEveryoneInView() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // True only when exactly one record has no loaded character in view: 4 records with 3 loaded
    // is true, and 4 with 4 loaded is false.
    return m_Members.size() == size_t(CountInView()) + 1;
}

void QelMyParty::SetPlayerPosition(uint32_t characterKey, const plat::d3dx::Vector3& position) {
    CheckThread();
    // An unknown key is ignored; GetPlayer takes the lock itself. The setters below follow the
    // same pattern.
    if (QelPartyMember* record = GetPlayer(characterKey)) record->position = position;
}

void QelMyParty::SetPlayerValue(uint32_t characterKey, uint16_t level) {
    CheckThread();
    if (QelPartyMember* record = GetPlayer(characterKey)) record->level = level;
}

void QelMyParty::SetPlayerRawName(uint32_t characterKey, const MoString& name) {
    CheckThread();
    if (QelPartyMember* record = GetPlayer(characterKey)) record->sentName = name;
}

void QelMyParty::RenamePlayer(uint32_t characterKey, const MoString& name) {
    CheckThread();
    if (QelPartyMember* record = GetPlayer(characterKey)) record->displayName = name;
}

void QelMyParty::SetPlayerZone(uint32_t characterKey, uint16_t zone, uint16_t channel) {
    CheckThread();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelPartyMember* record = GetPlayer(characterKey);
    if (!record) return;
    record->zone = zone;
    record->channel = channel;
    // Another member loses sameZone until its next greeting, while the own record keeps its flag.
    if (record->displayName != MyName()) record->sameZone = false;
}

void QelMyParty::SetPlayerOffline(uint32_t characterKey, bool offline) {
    CheckThread();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelPartyMember* record = GetPlayer(characterKey);
    if (!record) return;
    record->offline = offline;
    PackSlotsWhenAllInView();
}

QelPartyMember* QelMyParty::UpdatePets(const QelPartyMember& member) {
    QelPartyMember* last = nullptr;
    for (auto& [key, record] : m_Members) {
        // The member itself is skipped; every record whose owner serial equals the member's serial
        // is updated, so a member whose serial is 0 updates every record with owner serial 0.
        if (record.get() == &member || record->ownerSerial != member.serial) continue;
        record->zone = member.zone;
        record->channel = member.channel;
        record->greetingPosition = member.greetingPosition;
        last = record.get();
    }
    return last;
}

void QelMyParty::OnMsgPartyPlayerHi(uint32_t characterKey, uint16_t zone, uint16_t channel) {
    CheckThread();
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelPartyMember* member = GetPlayer(characterKey);
    // An unknown member sends a party leave request, logs every record's key and display name as
    // an error, and changes nothing.
    if (!member) {
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendPartyLeave();
        QelLogPrintf(u"Can't find player in MyParty. then [SPKUZ_PARTY_RQ_LEAVE] Send  ");
        MoString lines;
        for (const auto& [key, record] : m_Members)
            lines += FormatString(u"CharKey:%d, Nick:%s", int32_t(key), record->displayName) + u"\n";
        QelLogWriteError(u"QelMyParty::OnMsgPartyPlayerHi", __LINE__, lines);
        return;
    }
    member->zone = zone;
    member->channel = channel;
    // Cleared before UpdatePets so that the pets copy the cleared position.
    member->greetingPosition = {0.0f, 0.0f, 0.0f};
    UpdatePets(*member);
    if (member->displayName == MyName()) {
        // The local player moved: every member is compared with its new zone. The party
        // frames and the map window's marks follow with their windows.
        for (auto& [key, record] : m_Members) record->sameZone = record->zone == zone;
        return;
    }
    const QelGameZone* gameZone = g_pGameZone;
    // Without a zone the member is compared with zone 0.
    const uint16_t shown = gameZone ? gameZone->m_nZoneNumber : 0;
    member->sameZone = zone == shown;
}

void QelMyParty::ShowPlayerMarks(uint32_t characterKey, bool show) {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    const QelPartyMember* member = GetPlayer(characterKey);
    if (!member) return;
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (const QelGuiChannel* window = windows ? windows->GetChannel() : nullptr) {
        // Without a current channel (255) the member's channel is compared with the flag.
        const uint16_t current = window->m_nCurrentChannel == 255 ? uint16_t(show) : window->m_nCurrentChannel;
        if (member->channel != current) show = false;
    }
    if (QelFlashMovie* main = MainMovie()) {
        // The slot picks the mark; the own record uses slot 0.
        main->InvokeArgs("SetShowMinimapPlayer", "%d,%b", member->slot, int(show));
        main->InvokeArgs("SetShowZonemapPlayer", "%d,%b", member->slot, int(show));
    }
}

void QelMyParty::SetLootingType(uint8_t /*channel*/, uint8_t rule, uint8_t diceKind, uint8_t grade) {
    QelGuiParty* window = PartyWindow();
    if (!window) return;
    QelGuiParty::LootingState& state = window->m_Looting;
    const QelGame* game = QelGame::Instance();
    // Without a game instance the text key itself is shown.
    auto text = [game](const char16_t* key) { return game ? game->GetGameMessage(key) : MoString(key); };
    if (int32_t(rule) != state.rule) {
        static const char16_t* const kRuleTexts[] = {u"IDS_CLTNET_FREEGET", u"IDS_CLTNET_CHIEFGET",
                                                      u"IDS_CLTNET_ORDERGET", u"IDS_CLTNET_RANDOMGET"};
        // Rules 0 to 3 index the table; rule 1 in raid mode uses the raid text, and any other rule
        // clears the message.
        const char16_t* key = rule < 4 ? kRuleTexts[rule] : nullptr;
        if (rule == 1 && window->m_bRaidMode) key = u"IDS_CLTNET_RAID_CHIEFGET";
        window->m_strPartyMessage = key ? text(key) : MoString();
    }
    if (int32_t(diceKind) != state.diceKind || int32_t(grade) != state.grade) {
        // Only dice kinds 10 and 11 and grades 2 to 4 have texts; any other value leaves its piece
        // empty in the pattern. When the rule changes in the same call, this message replaces the
        // rule's.
        const char* kind = diceKind == 10 ? "loottype01" : diceKind == 11 ? "loottype02" : nullptr;
        const char* gradeKey = grade == 2   ? "lootgrade01"
                               : grade == 3 ? "lootgrade02"
                               : grade == 4 ? "lootgrade03"
                                            : nullptr;
        const MoString kindText = kind && game ? game->GetStringFlashText(kind) : MoString();
        const MoString gradeText = gradeKey && game ? game->GetStringFlashText(gradeKey) : MoString();
        const MoString pattern = text(u"IDS_PARTY_LOOTING_DICE");
        window->m_strPartyMessage = FormatString(plat::RuntimeFormat(pattern.c_str()), kindText, gradeText);
    }
    // Stored after the comparisons so that the next call compares against these values.
    state.rule = rule;
    state.diceKind = diceKind;
    state.grade = grade;
    // The grade's index in the interface: grades 2 to 4 are its first three entries.
    const int32_t gradeIndex = grade >= 2 && grade <= 4 ? int32_t(grade) - 2 : 0;
    if (QelFlashMovie* main = MainMovie())
        main->InvokeArgs("SetPartyLootingType", "%d,%d,%d", int32_t(rule), diceKind == 11 ? 1 : 0, gradeIndex);
}

void QelMyParty::UpdateShortcutTexts() {
    const QelGameZone* zone = g_pGameZone;
    // The zone's key map when there is one, else the global instance.
    const QelKeyMap* keys = zone && zone->GetKeyMap() ? zone->GetKeyMap() : QelKeyMap::Instance();
    QelFlashMovie* main = MainMovie();
    if (!keys || !main) return;
    MoString mine;
    keys->GetKeyText(kMyShortcutAction, false, mine);
    main->InvokeArgs("mc_myinfo.ChangeShortcutText", "%ls", mine.c_str());
    MoString joined;
    // Builds "0#A@1#B@…@4#E", one entry for each of the actions 53 to 57, with "@" only between
    // entries.
    for (int32_t i = 0; i < kMemberShortcutActions; ++i) {
        MoString text;
        keys->GetKeyText(kFirstMemberShortcutAction + i, false, text);
        if (i) joined += u"@";
        joined += FormatString(u"%d#%s", i, text);
    }
    main->InvokeArgs("mc_party.ChangePartyPlayerShortcutText", "%ls", joined.c_str());
}
