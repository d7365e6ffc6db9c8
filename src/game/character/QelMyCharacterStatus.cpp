// The local player's status values: the receive time-out, the penalties, HP and MP, the
// level and death.
#include <algorithm>

#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"
#include "game/shell/ConsoleVar.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

namespace {

// Passed to AddChat as the chat kind for both the mute notice and the chat-again notice.
constexpr int32_t kSystemChat = 3;
// The penalty bits that announce a mute, and the two types whose end allows chatting again.
constexpr uint64_t kMuteBits[] = {0x800, 0x8};
// RemovePenalty compares each of these against the whole removed type. AddPenalty tests kMuteBits
// bit by bit instead.
constexpr uint64_t kChatAgainTypes[] = {8, 2048};

// Null while no window manager exists; callers then skip the notice dialog.
QelFlashMovie* NoticeMovie() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetNoticeMovie() : nullptr;
}

QelGuiChatWindowMgr* Chat() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetChatWindowMgr() : nullptr;
}

// Gives an empty string without a game instance, so notices then show empty text.
MoString GameMessage(const char16_t* id) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetGameMessage(id) : MoString();
}

// The reason within the packet: the stated length, no more characters than the packet
// holds after the field, and at most the buffer's characters less its terminator.
MoString PenaltyReason(const QelPacketView& p) {
    const size_t at = QelMyCharacter::kPenaltyReasonAt;
    // Whole 16-bit units left after the field. For example, a field at 40 in a 60-byte packet
    // allows at most (60 - 40) / 2 = 10 characters, and a packet no longer than the offset allows
    // none.
    const size_t inPacket = p.Length() > at ? (p.Length() - at) / 2 : 0;
    const size_t units =
        std::min({size_t(p.U16(QelMyCharacter::kPenaltyReasonLengthAt)), inPacket, QelMyCharacter::kPenaltyReasonUnits - 1});
    MoString reason;
    reason.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = char16_t(p.U16(at + 2 * i));
        // A zero unit ends the reason early, even before the stated length.
        if (c == 0) break;
        reason.push_back(c);
    }
    return reason;
}

}  // namespace

// ---- Receive time-out ----

bool QelMyCharacter::CheckRecvTimeOver() {
    const uint32_t silence = plat::TimeGetTime() - g_LastRecvPacketTime;
    // The limit is read from the console variable on each call. The comparison is strict, so a
    // silence exactly equal to the limit is not yet a time-out.
    m_bRecvTimedOut = silence > uint32_t(LastRecvPacketWaitTimeVar().Int32()) ? 1 : 0;
    // A lost connection returns true before the notice step, so no dialog or StopForCast happens.
    // The time-out flag above is still updated.
    if (const QelGame* game = QelGame::Instance(); game && game->m_bConnectionLost) return true;
    // Notices once per time-out. m_bRecvTimeOverNoticed stays set until ResetRecvTimeOver clears
    // it.
    if (m_bRecvTimedOut && !m_bRecvTimeOverNoticed) {
        if (QelFlashMovie* movie = NoticeMovie()) {
            movie->InvokeArgs("SetNoticeText", "%ls", GameMessage(u"IDS_PACKET_RECV_TIME_OVER").c_str());
            movie->Invoke("NoticeDlgOpen");
        }
        // Set even without a notice movie, so the dialog is not retried on every later call.
        m_bRecvTimeOverNoticed = 1;
        StopForCast(1);
    }
    return m_bBlockActions || m_bRecvTimedOut;
}

// Clears both flags and restarts the silence clock, so the next CheckRecvTimeOver measures from
// now. It also closes any open notice dialog.
void QelMyCharacter::ResetRecvTimeOver() {
    m_bRecvTimedOut = 0;
    m_bRecvTimeOverNoticed = 0;
    g_LastRecvPacketTime = plat::TimeGetTime();
    if (QelFlashMovie* movie = NoticeMovie()) movie->Invoke("NoticeDlgClose");
}

// ---- Penalties ----

bool QelMyCharacter::HasPenalty(int32_t type) const {
    // Sign-extends before widening: -1 becomes all 64 bits set, while 8 stays 8.
    const uint64_t wanted = uint64_t(int64_t(type));
    return std::any_of(m_Penalties.begin(), m_Penalties.end(), [&](const QelPenalty& p) { return p.type == wanted; });
}

void QelMyCharacter::AddPenalty(const QelPacketView& p) {
    // Packets keyed to another character are ignored.
    if (p.U32(kPenaltyKeyAt) != m_NetKey) return;
    QelPenalty penalty;
    penalty.key = m_NetKey;
    penalty.type = p.U64(kPenaltyTypeAt);
    // The end time is read as consecutive 16-bit values starting at kPenaltyEndAt.
    for (size_t i = 0; i < penalty.endTime.size(); ++i) penalty.endTime[i] = p.U16(kPenaltyEndAt + 2 * i);
    penalty.reason = PenaltyReason(p);
    if (penalty.reason.empty()) penalty.reason = GameMessage(u"IDS_PENALTY_USER");
    // A type already held only has its end time refreshed. Its reason is kept, and no mute notice
    // is shown again.
    for (QelPenalty& held : m_Penalties) {
        if (held.type != penalty.type) continue;
        held.endTime = penalty.endTime;
        return;
    }
    const bool mute = std::any_of(std::begin(kMuteBits), std::end(kMuteBits),
                                  [&](uint64_t bit) { return (penalty.type & bit) != 0; });
    if (mute) {
        if (QelGuiChatWindowMgr* chat = Chat()) {
            const MoString pattern = GameMessage(u"IDS_PENALTY_MUTE_MSG");
            const auto& t = penalty.endTime;
            // The pattern receives the reason and end-time elements 0, 1, 3, 4 and 5; element 2 is
            // not passed.
            const auto args = plat::MakeFormatArgs(penalty.reason, int32_t(t[0]), int32_t(t[1]), int32_t(t[3]),
                                                   int32_t(t[4]), int32_t(t[5]));
            chat->AddChat(VFormatString(pattern.c_str(), args), kSystemChat);
        }
    }
    m_Penalties.push_back(std::move(penalty));
}

// Treated as a removal: the packet's type is looked up and erased exactly as in RemovePenalty.
void QelMyCharacter::AddPenaltyWithTarget(const QelPacketView& p) { RemovePenalty(p); }

void QelMyCharacter::RemovePenalty(const QelPacketView& p) {
    // Matches on type alone; the key field is not checked on removal.
    const uint64_t type = p.U64(kPenaltyTypeAt);
    const auto at = std::find_if(m_Penalties.begin(), m_Penalties.end(), [&](const QelPenalty& held) { return held.type == type; });
    // An unknown type changes nothing and shows no message.
    if (at == m_Penalties.end()) return;
    if (std::find(std::begin(kChatAgainTypes), std::end(kChatAgainTypes), type) != std::end(kChatAgainTypes)) {
        const MoString text = GameMessage(u"IDS_ZONE_ENABLE_CHATTING");
        QelLogPrintf(u"%s", text);
        if (QelGuiChatWindowMgr* chat = Chat()) chat->AddChat(text, kSystemChat);
    }
    m_Penalties.erase(at);
}

// ---- HP, MP, level and death ----

void QelMyCharacter::RefreshSkillIcons(uint32_t mp) {
    // Skipped when the player mode is above 1 or no item manager exists.
    if (m_nPlayerMode > 1 || !g_pItemMgr) return;
    g_pItemMgr->UpdateUsableByKind(kSkillIconKind, mp, true);
}

void QelMyCharacter::SetStatBaseValue(int32_t line, uint32_t value) {
    // Valid lines run from 1 to kStatLines inclusive, so row 0 is never used. Writes outside that
    // range are dropped, and reads there give 0.
    if (line >= 1 && line <= kStatLines) m_StatLines[size_t(line)][0] = value;
}

void QelMyCharacter::SetStatTotalValue(int32_t line, uint32_t value) {
    if (line >= 1 && line <= kStatLines) m_StatLines[size_t(line)][1] = value;
}

uint32_t QelMyCharacter::GetStatBaseValue(int32_t line) const {
    return line >= 1 && line <= kStatLines ? m_StatLines[size_t(line)][0] : 0;
}

uint32_t QelMyCharacter::GetStatTotalValue(int32_t line) const {
    return line >= 1 && line <= kStatLines ? m_StatLines[size_t(line)][1] : 0;
}

void QelMyCharacter::UpdateHP(uint32_t hp, uint32_t maxHp, uint32_t extra) {
    m_uHPExtra = extra;
    m_nHP = hp;
    m_nMaxHP = maxHp;
}

void QelMyCharacter::UpdateMP(uint32_t mp, uint32_t maxMp, uint32_t extra) {
    m_uMPExtra = extra;
    m_nMP = mp;
    m_nMaxMP = maxMp;
    // Only MP refreshes skill icons; UpdateHP just stores the values.
    RefreshSkillIcons(mp);
}

void QelMyCharacter::DecreaseHPAndRefresh(uint32_t amount) {
    // The clamp stops HP at 0 instead of wrapping. For example, 30 HP minus 50 gives 0.
    m_nHP -= std::min(amount, m_nHP);
    UpdateHP(m_nHP, m_nMaxHP, m_uHPExtra);
}

void QelMyCharacter::IncreaseHPAndRefresh(uint32_t amount) {
    // No healing once dead or once death is confirmed.
    if (m_bDeadFlag || m_bDeathConfirmed) return;
    // The inner min keeps the sum from overflowing. The cap is max HP, or the current HP when it
    // already exceeds max. For example, HP 90, max 100, plus 30 gives 100; HP 120, max 100, plus
    // 30 stays 120.
    m_nHP = std::min(m_nHP + std::min(amount, UINT32_MAX - m_nHP), std::max(m_nMaxHP, m_nHP));
    UpdateHP(m_nHP, m_nMaxHP, m_uHPExtra);
}

void QelMyCharacter::DecreaseMPAndRefresh(uint32_t amount) {
    m_nMP -= std::min(amount, m_nMP);
    UpdateMP(m_nMP, m_nMaxMP, m_uMPExtra);
}

void QelMyCharacter::IncreaseMPAndRefresh(uint32_t amount) {
    // Same clamping as IncreaseHPAndRefresh, but without the death check.
    m_nMP = std::min(m_nMP + std::min(amount, UINT32_MAX - m_nMP), std::max(m_nMaxMP, m_nMP));
    UpdateMP(m_nMP, m_nMaxMP, m_uMPExtra);
}

void QelMyCharacter::ReceiveDeath() {
    m_bDeathConfirmed = 1;
    // The Dead state is requested only when HP is already 0 and the character is not yet dead. The
    // death time is recorded in every case.
    if (m_nHP == 0 && !IsDead()) RequestDead();
    m_dwDeathTime = plat::TimeGetTime();
}

void QelMyCharacter::RequestDead() { RequestState(&GetState(kStateDead), true, true, false); }
