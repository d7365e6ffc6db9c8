/*
 * Holds one character's received packets in two deques and plays each one once the playback span
 * reaches its tick. Enqueue routes movement-related packets to the move deque and the rest to the
 * other deque, and never lets a queued tick go backwards. ProcessMoveQueue poses the character
 * along the current segment (from and to position, facing and tick). When that segment ends inside
 * the frame span, it dispatches the next move packet and UpdateSegment builds the next segment
 * from that packet's fields. ProcessOtherQueue dispatches other packets once the clock, plus an
 * optional lead, passes their tick. Handlers may remove the zone, the character or the queues, so
 * lookups are repeated after every dispatch.
 */
#include "game/network/QelActionQueue.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "common/network/QePacket.h"
#include "game/character/QelMyCharacter.h"
#include "game/network/QelActionQueueMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"

namespace {

// Header category values from view.Category() that decide routing; the sub-ids below are compared
// with view.SubId().
constexpr uint8_t kCategoryCharacter = 52;
constexpr uint8_t kCategoryStatus = 65;
constexpr uint8_t kCategoryPet = 144;
constexpr uint8_t kCategoryZone = 200;
constexpr uint8_t kSubWalkStart = 3;
constexpr uint8_t kSubWalkStep = 5;
constexpr uint8_t kSubStop = 6;
constexpr uint8_t kSubWarp = 8;
constexpr uint8_t kSubRebirth = 14;
constexpr uint8_t kSubAppearPlayer = 50;
constexpr uint8_t kSubAppear51 = 51;
constexpr uint8_t kSubAppear53 = 53;
constexpr uint8_t kSubAppearNonPlayer = 54;
constexpr uint8_t kSubDisappear = 55;
constexpr uint8_t kSubTurn = 230;
// A sub-id inside kCategoryZone, not kCategoryCharacter.
constexpr uint8_t kSubZoneStop = 2;
// A status message of this value at 22 is never played early.
constexpr uint16_t kStatusNoLead = 5131;

// The constants of the facing arithmetic, in single precision as the server's.
constexpr float kFacingScale = 0.00017508844f;
constexpr float kPi = 3.141592f;
// Used to wrap a turn into the range -pi to pi.
constexpr float kTwoPi = 6.283184f;
// Relative i16 step deltas are scaled into map units: a delta of 150 moves the running position by
// 1.5.
constexpr float kStepScale = 0.01f;

// Null when there is no game instance or no local character; callers test it each time they need
// it.
QelMyCharacter* LocalPlayer() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

// False when there is no game instance.
bool FastMode() {
    const QelGame* game = QelGame::Instance();
    return game && game->IsFastMode();
}

// Sub-ids of category 52 that travel with the movement.
bool IsMoveSubId(uint8_t subId) {
    // kSubWalkStart (3) is not listed; Enqueue tests it separately.
    switch (subId) {
        case 5: case 6: case 8: case 14: case 50: case 51: case 53: case 54: case 55: case 208: case 230: case 231:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Each deque is emptied first, and then every packet reference it held is released once.
void QelActionQueue::Destroy() {
    for (std::deque<QelActionEntry>* deque : {&m_MoveQueue, &m_OtherQueue}) {
        std::deque<QelActionEntry> entries;
        entries.swap(*deque);
        for (const QelActionEntry& e : entries) QePacket::Release(e.packet);
    }
}

void QelActionQueue::Enqueue(uint32_t tick, QePacket* packet) {
    // Keeps each deque ordered by tick, which the front-only checks in both process methods rely
    // on: with a last queued tick of 1000, a packet at 990 is queued at 1000.
    if (m_bHasQueued && TickAfter(m_LastQueuedTick, tick)) tick = m_LastQueuedTick;
    m_LastQueuedTick = tick;
    m_bHasQueued = true;
    // Valid starts at 1; a later walk start may clear it to cancel a queued stop.
    const QelActionEntry entry{tick, packet, 1};

    const QelPacketView view(*packet);
    const uint8_t category = view.Category();
    const uint8_t subId = view.SubId();
    // Actions of no character are played by their tick alone: they have no movement.
    if (m_Key == kNoCharacter) {
        m_OtherQueue.push_back(entry);
        return;
    }
    if (category == kCategoryCharacter) {
        // The stop stays in the deque with valid 0, so ProcessMoveQueue releases it without
        // playing it, and the new start is released here without ever being queued.
        if (subId == kSubWalkStart && !m_MoveQueue.empty()) {
            QelActionEntry& last = m_MoveQueue.back();
            const QelPacketView lastView(*last.packet);
            // A stop and a new start at the same tick cancel out.
            if (lastView.Category() == kCategoryCharacter && lastView.SubId() == kSubStop &&
                lastView.U32(8) == view.U32(8)) {
                last.valid = 0;
                QePacket::Release(packet);
                return;
            }
        }
        // Walk starts and the IsMoveSubId sub-ids keep their order with the movement; other
        // character sub-ids are played by tick alone.
        if (subId == kSubWalkStart || IsMoveSubId(subId))
            m_MoveQueue.push_back(entry);
        else
            m_OtherQueue.push_back(entry);
        return;
    }
    // Zone-category packets and pet sub-id 10 also ride with the movement.
    if (category == kCategoryZone || (category == kCategoryPet && subId == 10))
        m_MoveQueue.push_back(entry);
    else
        m_OtherQueue.push_back(entry);
}

// Walks the span from..to. While a segment is active, it poses the character at the segment's end
// or at `to`, whichever comes first. When the segment ends inside the span, it moves cur to that
// end and takes the next move packet. It returns when a segment runs past `to`, when the deque
// empties, or when the next packet is not yet due.
void QelActionQueue::ProcessMoveQueue(QelCltNet* net, QelGameZone* zone, uint32_t from, uint32_t to) {
    // Nothing to do for an empty span, a missing local player or zone, or the no-character queue.
    if (from == to || !LocalPlayer() || m_Key == kNoCharacter || !zone) return;
    const bool isMine = LocalPlayer()->m_NetKey == m_Key;
    // The warp lead applies only to the local player or to non-player characters.
    const bool nonPlayerOrMine =
        isMine || (m_pCharacter && m_pCharacter->GetCharKind() != QelBaseCharacter::kCharKindPlayer);
    const uint32_t latency = QelActionQueueMgr::Latency();
    uint32_t cur = from;
    for (;;) {
        uint32_t end = to;
        if (m_bMoving) {
            bool reached = false;
            // Example: a span of 1000..1016 with a segment of 1005..1010 gives end 1010 and
            // reached; the segment then finishes and the next packet is taken. With a segment of
            // 1005..1030, end stays 1016 and the loop returns after posing.
            if (!TickAfter(cur, m_ToTick)) {
                if (!TickAfter(m_ToTick, to)) {
                    end = m_ToTick;
                    reached = true;
                }
                if (TickAfter(m_FromTick, end)) return;  // the segment has not begun
            }
            // When end equals cur, no time has passed and the pose is not touched.
            if (end != cur && m_pCharacter) ApplyPose(end, reached);
            if (TickAfter(m_ToTick, to)) return;  // it goes on next frame
            cur = m_ToTick;
        }
        // Set by a zone stop: the character is told to stay only after the segment leading to the
        // stop point has been played out.
        if (m_bStopPending && m_pCharacter) {
            m_bStopPending = 0;
            m_pCharacter->RequestStay(false);
        }
        // Cleared before the next packet is taken; UpdateSegment sets it again only for segments
        // that carry motion.
        m_bMoving = 0;
        if (m_MoveQueue.empty()) return;
        const QelActionEntry entry = m_MoveQueue.front();
        // Stops cancelled by Enqueue are released here and never played.
        if (!entry.valid) {
            m_MoveQueue.pop_front();
            QePacket::Release(entry.packet);
            continue;
        }
        const QelPacketView view(*entry.packet);
        uint32_t lead = 0;
        // A lead lets the packet play up to `latency` ticks before its own tick.
        if (nonPlayerOrMine && view.SubId() == kSubWarp && view.U8(18) == 1) lead = latency;
        if (isMine && FastMode()) {
            const QelMyCharacter* me = LocalPlayer();
            if (me && !me->m_bStatusKind12) lead = latency;
            if (HasFlaggedHitRecord(view)) lead = 0;
        }
        // A character already in network movement takes its next packet at once; otherwise the
        // packet waits for its tick. Example: end 1016 and lead 350 play a tick of 1300 now and
        // hold a tick of 1400.
        if (!(m_pCharacter && m_pCharacter->m_bNetMove) && TickAfter(entry.tick, end + lead)) return;
        // Off the deque before it is played: the handler may clear the queues.
        m_MoveQueue.pop_front();
        net->DispatchPacket(entry.packet);
        // The handler may have removed the zone or characters: look them up again.
        zone = g_pGameZone;
        m_pCharacter = zone ? zone->FindCharacter(m_Key) : nullptr;
        // UpdateSegment still reads the packet through `view`, so the release must come after it.
        if (zone) UpdateSegment(zone, entry, view, cur);
        QePacket::Release(entry.packet);
        // Playback stops for this frame once the zone or the local player is gone.
        if (!zone || !LocalPlayer()) return;
    }
}

void QelActionQueue::ApplyPose(uint32_t at, bool reached) {
    // The facing is not interpolated: the pose goes straight to the target facing.
    const float target = float(m_ToFacing) * kFacingScale + kPi;
    const plat::d3dx::Vector2 direction = m_pCharacter->GetDirection2D();
    const float current = std::atan2(direction.x, direction.y) + kPi;
    // Wrapped so that the turn takes the short way. Example: a target of 0.1 and a current of 6.2
    // give -6.1, which wraps to about 0.18. current + turn is then the target shifted by whole
    // turns to lie within pi of the current angle.
    float turn = target - current;
    while (turn > kPi) turn -= kTwoPi;
    while (turn < -kPi) turn += kTwoPi;
    plat::d3dx::Vector3 p = m_ToPos;
    // A zero-length segment uses the target position, which also avoids dividing by zero.
    if (m_FromTick != m_ToTick) {
        // Uses wrap-safe differences. Example: a segment of 1000..1010 at 1005 gives t = 0.5.
        const float t = float(uint32_t(at - m_FromTick)) / float(uint32_t(m_ToTick - m_FromTick));
        p.x = m_FromPos.x * (1.0f - t) + m_ToPos.x * t;
        p.y = m_FromPos.y * (1.0f - t) + m_ToPos.y * t;
        p.z = m_FromPos.z * (1.0f - t) + m_ToPos.z * t;
    }
    m_pCharacter->UpdateElapsed(p.x, p.y, p.z, current + turn, reached);
}

// A new segment begins where the previous one ended.
void QelActionQueue::StartFromTarget() {
    m_FromFacing = m_ToFacing;
    m_FromPos = m_ToPos;
    m_FromTick = m_ToTick;
}

// Resets the segment to a zero-length one at the ground position of the map coordinates.
// m_bAppeared keeps ProcessQueues from erasing the queue.
void QelActionQueue::Appear(QelGameZone* zone, float mapX, float mapY, uint32_t tick, bool nonPlayer) {
    m_pCharacter = zone->FindCharacter(m_Key);
    m_bAppeared = 1;
    m_FromPos = zone->GetGroundPos(mapX, mapY);
    m_FromTick = m_ToTick = tick;
    m_ToPos = m_FromPos;
    m_ToFacing = m_FromFacing;
    m_State = kStatePlaced;
    if (m_pCharacter) m_pCharacter->m_ServerPos = m_FromPos;
    if (nonPlayer && (m_FromPos.x < 0 || m_FromPos.z < 0))
        QelLogPrintf(u"========== QelActionQueMgr SetPos Error =========");
}

// Used by warp and rebirth. It builds a zero-length segment at the tick and moves the loop's cur
// to that tick; m_bMoving stays cleared, so no segment is played.
void QelActionQueue::Place(QelGameZone* zone, float mapX, float mapY, uint32_t tick, uint32_t& cur) {
    if (m_pCharacter) m_pCharacter->m_bNetMove = 0;
    m_FromPos = zone->GetGroundPos(mapX, mapY);
    m_FromTick = tick;
    m_ToFacing = m_FromFacing;
    m_ToPos = m_FromPos;
    m_ToTick = tick;
    cur = tick;
    m_State = kStateStopped;
}

void QelActionQueue::UpdateSegment(QelGameZone* zone, const QelActionEntry& entry, const QelPacketView& packet,
                                   uint32_t& cur) {
    const uint8_t subId = packet.SubId();
    // A zone packet carries an absolute target: x at 12, z at 20 and the facing at 24.
    if (packet.Category() == kCategoryZone) {
        StartFromTarget();
        m_ToTick = entry.tick;
        m_ToPos.x = packet.F32(12);
        m_ToPos.z = packet.F32(20);
        m_ToFacing = packet.I16(24);
        // If the character is already stopped, no movement is played; otherwise the move to the
        // stop point is played first and the stay request follows it.
        if (subId == kSubZoneStop) {
            if (m_pCharacter) m_pCharacter->m_bNetMove = 0;
            if (m_State != kStateStopped) {
                m_bMoving = 1;
                m_bStopPending = 1;
            }
            m_State = kStateStopped;
        } else {
            if (m_pCharacter) m_pCharacter->m_bNetMove = 1;
            m_bStopPending = 0;
            m_bMoving = 1;
            // The zone sub-id itself becomes the state.
            m_State = subId;
        }
        return;
    }
    switch (subId) {
        // The target becomes the start with a new tick, and nothing moves.
        case kSubTurn:
            StartFromTarget();
            m_ToTick = entry.tick;
            m_bMoving = 0;
            m_State = kStateStopped;
            break;
        case kSubDisappear:
            m_pCharacter = nullptr;
            // With m_bAppeared cleared, ProcessQueues erases the queue once both deques are empty.
            m_bAppeared = 0;
            m_State = kStateStopped;
            break;
        case kSubAppearPlayer:
        case kSubAppear51:
        case kSubAppear53:
            // Player appearances carry u16 map coordinates at 12 and 14; non-player appearances
            // carry them at 17 and 19.
            Appear(zone, packet.U16(12), packet.U16(14), entry.tick, false);
            break;
        case kSubAppearNonPlayer:
            Appear(zone, packet.U16(17), packet.U16(19), entry.tick, true);
            break;
        // A zero-length segment at the tick. A non-zero U8(12) marks the floats as map
        // coordinates, which become the running base for later steps; otherwise they are taken as
        // world x and z with y 0, and m_RunPos is left as it was.
        case kSubWalkStart:
            if (m_pCharacter) m_pCharacter->m_bNetMove = 1;
            m_FromTick = m_ToTick = entry.tick;
            cur = entry.tick;
            if (packet.U8(12) != 0) {
                m_RunPos = {packet.F32(13), packet.F32(17)};
                m_ToPos = zone->GetGroundPos(m_RunPos.x, m_RunPos.y);
            } else {
                m_ToPos = {packet.F32(13), 0.0f, packet.F32(17)};
            }
            m_State = kStatePlaced;
            break;
        // Example: deltas of 150 and -50 move the running position by +1.5 and -0.5. The segment
        // runs from the old target to the new ground position and ends at the entry's tick.
        case kSubWalkStep:
            if (m_pCharacter) {
                m_pCharacter->m_bNetMove = 1;
                m_pCharacter->SetMoveSpeedFactor(packet.U8(16));
            }
            StartFromTarget();
            m_ToTick = entry.tick;
            m_RunPos.x += float(packet.I16(12)) * kStepScale;
            m_RunPos.y += float(packet.I16(14)) * kStepScale;
            m_ToPos = zone->GetGroundPos(m_RunPos.x, m_RunPos.y);
            m_bMoving = 1;
            m_State = kStatePlaced;
            break;
        // m_ToPos is unchanged, so the segment has no motion; cur jumps to the stop's tick.
        case kSubStop:
            if (m_pCharacter) m_pCharacter->m_bNetMove = 0;
            StartFromTarget();
            m_ToTick = entry.tick;
            cur = entry.tick;
            m_State = kStateStopped;
            break;
        case kSubWarp:
            Place(zone, packet.U16(12), packet.U16(14), entry.tick, cur);
            break;
        case kSubRebirth:
            Place(zone, packet.U16(16), packet.U16(18), entry.tick, cur);
            break;
        default:
            // Kept in order with the movement only.
            break;
    }
}

// With useTime, it stops at the first entry whose tick lies past now plus its lead. Without
// useTime, it dispatches the whole deque.
void QelActionQueue::ProcessOtherQueue(QelCltNet* net, uint32_t now, bool useTime) {
    if (!LocalPlayer()) {
        QelLogWriteError(u"QelActionQueue::ProcessOtherQueue", __LINE__, u"ProcessOtherQueue-");
        return;
    }
    const uint32_t latency = QelActionQueueMgr::Latency();
    while (!m_OtherQueue.empty()) {
        // Read again on every pass, because a dispatched packet may remove the local player.
        const QelMyCharacter* me = LocalPlayer();
        if (!me) return;
        const bool isMine = me->m_NetKey == m_Key;
        const bool fast = isMine && FastMode();
        const QelActionEntry entry = m_OtherQueue.front();
        const QelPacketView view(*entry.packet);
        const uint8_t category = view.Category();
        uint32_t lead = 0;
        if (category == kCategoryCharacter) {
            // Character sub-id 12 always gets the latency lead.
            if (view.SubId() == 12) lead = latency;
        } else if (fast && !me->m_bStatusKind12) {
            // A status message carrying kStatusNoLead gets no lead.
            const bool held = category == kCategoryStatus && view.SubId() == 1 && view.U16(22) == kStatusNoLead;
            lead = held ? 0 : latency;
        }
        if (fast && HasFlaggedHitRecord(view)) lead = 0;
        if (useTime && TickAfter(entry.tick, now + lead)) return;
        // Taken off the deque before dispatch, like the move queue, since the handler may clear
        // the deques.
        m_OtherQueue.pop_front();
        net->DispatchPacket(entry.packet);
        QePacket::Release(entry.packet);
    }
}

// The sub-id chooses where the record count sits, the first record's offset, the record size and
// the flag's offset within a record. Example: sub-id 10 with a count of 2 puts records at 24 and
// 51 and reads flags at 43 and 70. A count of 0 gives false.
bool QelActionQueue::HasFlaggedHitRecord(const QelPacketView& packet) {
    size_t count = 0;
    size_t first = 0;
    size_t size = 0;
    size_t flag = 0;
    switch (packet.SubId()) {
        case 10:
            if (!packet.Has(18, 2)) return false;
            count = packet.U16(18);
            first = 24;
            size = 27;
            flag = 19;
            break;
        case 52:
        case 62:
            if (!packet.Has(16, 1)) return false;
            count = packet.U8(16);
            first = 17;
            size = 26;
            flag = 18;
            break;
        default:
            return false;
    }
    // Only the records that lie wholly inside the packet, whatever the count says.
    for (size_t i = 0; i < count && packet.Has(first + i * size, size); ++i)
        if (packet.U32(first + i * size + flag) != 0) return true;
    return false;
}

// Every entry is popped and released. Only sub-id 2 packets whose u32 at 12 equals the local
// player's key are dispatched, and Has(12, 4) skips packets too short to hold that field.
void QelActionQueue::CheckTargetMeProcess(QelCltNet* net) {
    if (!LocalPlayer()) {
        QelLogWriteError(u"QelActionQueue::CheckTargetMeProcess", __LINE__, u"CheckTargetMeProcess");
        return;
    }
    while (!m_OtherQueue.empty()) {
        const QelActionEntry entry = m_OtherQueue.front();
        m_OtherQueue.pop_front();
        const QelPacketView view(*entry.packet);
        const QelMyCharacter* me = LocalPlayer();
        if (me && view.SubId() == 2 && view.Has(12, 4) && view.U32(12) == me->m_NetKey)
            net->DispatchPacket(entry.packet);
        QePacket::Release(entry.packet);
    }
}
