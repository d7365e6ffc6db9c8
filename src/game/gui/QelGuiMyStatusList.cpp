/*
 * Keeps the local player's buffs and debuffs as owned display records and mirrors them to the main
 * movie. BeginStatus and EndStatus are the entry points: each edits one of the two lists, resends
 * the whole list through SendBuffList, posts the apply or release notice to the chat and
 * recomputes the control-state line through UpdateMyInfoState. The entry's beneficial flag decides
 * which list a record goes in, and the record's id is its key within that list. The query methods
 * only read the lists.
 */
#include "game/gui/QelGuiMyStatusList.h"

#include <algorithm>
#include <string>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelCharStatus.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/shell/QelGame.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

// Every status notice is posted to the chat with this type.
constexpr int32_t kStatusChat = 21;
using List = std::vector<std::unique_ptr<StatusIconInfo>>;

// The status table is the key's upper 16 bits: key 0x00050003 gives table 5.
uint16_t TableOf(uint32_t statusKey) { return uint16_t(statusKey >> 16); }

bool Holds(const List& list, uint32_t id) {
    // Null entries never match.
    return std::any_of(list.begin(), list.end(), [id](const auto& r) { return r && r->m_id == id; });
}

bool HoldsTable(const List& list, uint16_t table) {
    return std::any_of(list.begin(), list.end(),
                       [table](const auto& r) { return r && TableOf(r->m_statusKey) == table; });
}

MoString DisplayName(const SfBDRow& row) {
    // The result is empty when there is no game instance; otherwise it is the localised string for
    // the row's name key.
    const QelGame* game = QelGame::Instance();
    return game ? game->GetStringLocalData(std::string(sfstatus::NameKey(row)).c_str()) : MoString();
}

// The name without its first bracketed part: from the first "(" to the first ")" after it.
MoString CutBracket(const MoString& name) {
    // Example: "Haste (Lv 2)" becomes "Haste ", keeping the space before the bracket. If the only
    // ")" comes before the "(", the name is unchanged, because the close is searched only from the
    // open onward.
    const size_t open = name.find(u'(');
    if (open == MoString::npos) return name;
    const size_t close = name.find(u')', open);
    if (close == MoString::npos) return name;
    return name.substr(0, open) + name.substr(close + 1);
}

// The game message with the status name put in through the typed formatter.
MoString Notice(const char16_t* id, const MoString& name) {
    const QelGame* game = QelGame::Instance();
    // Without a game instance the notice is empty.
    if (!game) return MoString();
    const MoString pattern = game->GetGameMessage(id);
    const auto args = plat::MakeFormatArgs(name);
    return VFormatString(pattern.c_str(), args);
}

}  // namespace

QelGuiMyStatusList::QelGuiMyStatusList(QelGuiWindowMgr* owner, QelGuiGame* game)
    : QelGuiBaseWindow(owner), m_pGameGui(game) {}

// Destroying the window drops both lists and every record they own.
QelGuiMyStatusList::~QelGuiMyStatusList() { ClearStatusLists(); }

void QelGuiMyStatusList::Init() {
    m_strWindowName = u"StatusList";
    m_bInit = 1;
}

void QelGuiMyStatusList::ClearStatusLists() {
    m_goodList.clear();
    m_badList.clear();
}

void QelGuiMyStatusList::BeginStatus(const QelStatusData* entry) {
    // A null entry is logged and nothing else happens: the list is not resent and the state line
    // stays as it is.
    if (!entry) {
        QelLogWriteError(u"QelGuiMyStatusList::BeginStatus", __LINE__,
                         plat::FormatW(u"%d : [%s] Status is Null", 199, u"QelGuiMyStatusList::BeginStatus"));
        return;
    }
    // A proto with no data row adds no record, but the list and the state line are still resent
    // below.
    if (const SfBDRow* row = SfBaseCtrl::FindRowByProto(entry->proto)) {
        // Auras are shown by the statuses they grant, never by themselves.
        if (row->TableId() == sfstatus::kTableAura) return;
        // An expiring status whose value is already 0 returns before anything is sent.
        if (entry->expiring && entry->value == 0) return;
        auto record = std::make_unique<StatusIconInfo>();
        record->m_id = entry->key;
        record->m_statusKey = entry->proto;
        record->m_duration = entry->value;
        record->m_iconName = AnsiToWide(std::string(sfstatus::IconName(*row)).c_str());
        // Stat values are filled from the row before the permanence check, and only for a
        // stat-change table.
        UpdateStatusStats(*record, true);
        record->m_startTime = plat::TimeGetTime();
        record->m_permanent = !entry->expiring;
        // A non-expiring status keeps duration 0, so SendBuffList reports 0 remaining for it.
        if (record->m_permanent) record->m_duration = 0;
        MoString notice;
        // When listFlag is set, no name is looked up and the notice stays empty; AddChat below is
        // still called with it.
        if (!entry->listFlag) {
            MoString name = DisplayName(*row);
            if (sfstatus::NameCut(*row)) name = CutBracket(name);
            notice = Notice(u"IDS_GUI_APPLY_STATUS", name);
        }
        if (QelGuiChatWindowMgr* chat = m_pOwner ? m_pOwner->GetChatWindowMgr() : nullptr)
            chat->AddChat(notice, kStatusChat);
        record->m_good = entry->beneficial != 0;
        // The beneficial flag picks the list. A record with the same id in that list is replaced
        // in place and keeps its position; otherwise the new record goes to the end.
        List& list = record->m_good ? m_goodList : m_badList;
        const auto same = std::find_if(list.begin(), list.end(),
                                       [id = record->m_id](const auto& r) { return r->m_id == id; });
        if (same != list.end())
            *same = std::move(record);
        else
            list.push_back(std::move(record));
    }
    SendBuffList();
    UpdateMyInfoState();
}

void QelGuiMyStatusList::EndStatus(const QelStatusData* entry) {
    if (!entry) {
        QelLogWriteError(u"QelGuiMyStatusList::EndStatus", __LINE__,
                         plat::FormatW(u"%d : [%s] Status is Null", 490, u"QelGuiMyStatusList::EndStatus"));
        return;
    }
    // The list is chosen by the ending entry's beneficial flag, so the record is found only if it
    // began with the same flag; an unknown id erases nothing.
    List& list = entry->beneficial ? m_goodList : m_badList;
    const auto found =
        std::find_if(list.begin(), list.end(), [id = entry->key](const auto& r) { return r->m_id == id; });
    if (found != list.end()) list.erase(found);
    // The list is resent before the row lookup, so the removal reaches the movie even when the row
    // is missing.
    SendBuffList();
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(entry->proto);
    if (!row) {
        QelLogWriteError(u"QelGuiMyStatusList::EndStatus", __LINE__,
                         plat::FormatW(u"%d : [%s] Falied get base data.. Proto : %u", 588,
                                       u"QelGuiMyStatusList::EndStatus", entry->proto));
        // Without a row, neither the release notice nor the state line is updated.
        return;
    }
    // The release notice uses the full name; the bracket cut applies only to the apply notice.
    const MoString notice = entry->listFlag ? MoString() : Notice(u"IDS_GUI_RELEASE_STATUS", DisplayName(*row));
    if (QelGuiChatWindowMgr* chat = m_pOwner ? m_pOwner->GetChatWindowMgr() : nullptr)
        chat->AddChat(notice, kStatusChat);
    UpdateMyInfoState();
}

void QelGuiMyStatusList::InitBuffs() {
    // The movie's lists are emptied first; the window's lists are cleared even when there is no
    // movie.
    if (QelFlashMovie* main = MainMovie()) {
        main->Invoke("InitMyGoodBuff");
        main->Invoke("InitMyBadBuff");
    }
    ClearStatusLists();
}

void QelGuiMyStatusList::SendBuffList() {
    QelFlashMovie* main = MainMovie();
    // Without a main movie nothing is built or sent.
    if (!main) return;
    const uint32_t now = plat::TimeGetTime();
    MoString text;
    // Good records go first, then bad ones, each list in its stored order.
    for (const List* list : {&m_goodList, &m_badList})
        for (const auto& r : *list) {
            // Unsigned subtraction keeps the elapsed time right across a timer wrap, and dividing
            // by 100 matches the duration in tenths. Example: with duration 300, started 2500
            // ticks ago, elapsed is 25 and remaining is 275; after 3000 ticks remaining is 0.
            const uint32_t elapsed = (now - r->m_startTime) / 100;
            const uint32_t remaining = r->m_duration > elapsed ? r->m_duration - elapsed : 0;
            // Each record becomes "icon|id|remaining|remaining|text|0&", and all records are
            // joined into one string.
            text += FormatString(u"%s|%u|%u|%u|%s|%d&", MakeIconUrl(r->m_iconName), r->m_id, remaining, remaining,
                                 r->m_text, 0);
        }
    main->InvokeArgs("mc_quickslot.SetBufList", "%ls", text.c_str());
}

void QelGuiMyStatusList::UpdateMyInfoState() {
    bool stun = false, fear = false, dot = false, silence = false;
    // Only debuffs count toward the state line.
    for (const auto& r : m_badList) {
        switch (TableOf(r->m_statusKey)) {
            case sfstatus::kTableStun: stun = true; break;
            case sfstatus::kTableFear: fear = true; break;
            case sfstatus::kTableSilence: silence = true; break;
            case sfstatus::kTableDot:
                if (const SfBDRow* row = SfBaseCtrl::FindRowByProto(r->m_statusKey))
                    if (sfstatus::DotBaseDamage(*row) < 0) dot = true;
                break;
            default: break;
        }
    }
    // Stun or fear wins over everything; otherwise DOT and silence combine. Example: a silence
    // plus a DOT with base damage -5 gives "DOTStateAndSilenceState", and none of the four gives
    // "NomalState".
    const char* state = stun || fear ? "StunStateAndFearState"
                        : dot        ? (silence ? "DOTStateAndSilenceState" : "DOTState")
                                     : (silence ? "SilenceState" : "NomalState");
    // The raid slot comes from the raid window, which this client does not have yet: 0.
    if (QelFlashMovie* main = MainMovie()) main->InvokeArgs("MyInfoSetState", "%s,%s,%d,%d", "MyInfo", state, 0, 0);
}

void QelGuiMyStatusList::UpdateStatusStats(StatusIconInfo& record, bool load) {
    // Only a stat-change status called with load true takes values; any other call leaves the
    // record as it is.
    if (TableOf(record.m_statusKey) != sfstatus::kTableStat || !load) return;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(record.m_statusKey);
    if (!row) return;
    // Flat index i maps to kind i / 3 and value i % 3, so i = 7 reads kind 2, value 1. A zero
    // value leaves that entry as it was.
    for (uint32_t i = 0; i < kStatValues; ++i)
        if (const int32_t v = sfstatus::StatEntry(*row, i / 3, i % 3)) record.m_statValues[i] = v;
}

bool QelGuiMyStatusList::HasStatus(uint32_t id) const { return Holds(m_goodList, id) || Holds(m_badList, id); }

bool QelGuiMyStatusList::HasGoodStatusKey(uint32_t statusKey) const {
    // Matches the exact status key, and only among buffs.
    return std::any_of(m_goodList.begin(), m_goodList.end(),
                       [statusKey](const auto& r) { return r->m_statusKey == statusKey; });
}

bool QelGuiMyStatusList::IsSilenced() const {
    // A silence-table status counts in either list.
    return HoldsTable(m_badList, sfstatus::kTableSilence) || HoldsTable(m_goodList, sfstatus::kTableSilence);
}
