/*
 * Takes packets from the network layer and uses their header flags to decide which are timed.
 * Timed packets are queued per character key. A jitter-buffer clock sets how far playback has
 * advanced in each frame. The packet path is OfferPacket, then QueueActionToCharacter, whose
 * ExtendQueue raises the newest tick (m_EndTick). UpdateJitterBuffer moves the clock
 * (m_StartTick), and ProcessQueues then plays every queue over the span from m_LastTick to
 * m_StartTick. Latency and the maximum buffer are process-wide and are read by the queues for
 * their leads.
 */
#include "game/network/QelActionQueueMgr.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/log/QelLog.h"
#include "common/network/QePacket.h"
#include "engine/core/QelDebugTrace.h"
#include "game/character/QelMyCharacter.h"
#include "game/network/QelActionQueue.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketMinLength.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"
#include "platform/time/Clock.h"

namespace {

constexpr uint8_t kFlagsOrdinary = 0;
constexpr uint8_t kFlagsTimed = 1;
constexpr uint8_t kFlagsCompact = 2;
constexpr uint8_t kFlagsTickBase = 3;
// The u32 key at 4 and the u32 tick at 8 end at byte 12.
constexpr uint16_t kTimedMinBytes = 12;
// The i8 tick delta at 8 is the ninth byte.
constexpr uint16_t kCompactMinBytes = 9;
// The base sits in bytes 2 to 5.
constexpr uint16_t kTickBaseMinBytes = 6;

// Process-wide, as the server's tick scale is.
uint32_t g_latency = QelActionQueueMgr::kStartLatency;
uint32_t g_maxBuffer = QelActionQueueMgr::kStartMaxBuffer;
// The platform time at the first manager's construction; LocalTime counts from it.
uint32_t g_timeBase = 0;
bool g_timeBaseTaken = false;

}  // namespace

QelActionQueueMgr::QelActionQueueMgr(QelCltNet* net) : m_pNet(net) {
    if (!g_timeBaseTaken) {
        g_timeBase = plat::TimeGetTime();
        g_timeBaseTaken = true;
    }
}

QelActionQueueMgr::~QelActionQueueMgr() = default;

uint32_t QelActionQueueMgr::Latency() { return g_latency; }

uint32_t QelActionQueueMgr::MaxBuffer() { return g_maxBuffer; }

void QelActionQueueMgr::RestoreStartValues() {
    g_latency = kStartLatency;
    g_maxBuffer = kStartMaxBuffer;
}

// Unsigned subtraction keeps the result right across a platform clock wrap.
uint32_t QelActionQueueMgr::LocalTime() { return plat::TimeGetTime() - g_timeBase; }

QelActionQueue* QelActionQueueMgr::FindQueue(uint32_t key) const {
    auto it = m_Queues.find(key);
    return it == m_Queues.end() ? nullptr : it->second.get();
}

// Reports the packet and then releases it, so the caller's reference is used up.
void QelActionQueueMgr::DropShort(QePacket* packet, uint16_t minimum) {
    m_pNet->DropShortPacket(QelPacketView(*packet), minimum);
    QePacket::Release(packet);
}

// Compact form: an 8-byte header, an i8 delta at 8 and the payload from 9. Timed form: the same
// header, a u32 tick at 8 and the payload from 12. Example: a 20-byte compact packet becomes 23
// bytes, and a base of 1000 with a delta of -5 gives tick 995.
QePacket* QelActionQueueMgr::Expand(const QePacket& compact) {
    const QelPacketView view(compact);
    const size_t length = view.Length();
    QePacket* timed = QePacket::Alloc(nullptr, uint32_t(length + 3));
    if (!timed) return nullptr;
    uint8_t* out = timed->Data();
    std::memcpy(out, compact.Data(), 8);
    const uint32_t tick = m_BaseTick + uint32_t(int32_t(view.I8(8)));
    std::memcpy(out + 8, &tick, 4);
    std::memcpy(out + 12, compact.Data() + 9, length - 9);
    // The header word holds the timed flag in bits 13 to 15 and the new length in the low 13 bits,
    // written low byte first.
    const uint16_t word = uint16_t(kFlagsTimed << 13 | (length + 3));
    out[0] = uint8_t(word);
    out[1] = uint8_t(word >> 8);
    return timed;
}

bool QelActionQueueMgr::OfferPacket(QePacket* packet) {
    if (!packet) return false;
    const QelPacketView view(*packet);
    const uint8_t flags = view.Flags();
    // Ordinary packets are left to the caller untouched.
    if (flags == kFlagsOrdinary) return false;
    if (flags == kFlagsTickBase) {
        if (view.Length() < kTickBaseMinBytes) {
            DropShort(packet, kTickBaseMinBytes);
            return true;
        }
        // Example: bytes 0x01 and 0x02 with a U16(4) of 0x0304 give a base of 0x01020304.
        m_BaseTick = uint32_t(view.U8(2)) << 24 | uint32_t(view.U8(3)) << 16 | view.U16(4);
        QePacket::Release(packet);
        return true;
    }
    if (flags == kFlagsCompact) {
        if (view.Length() < kCompactMinBytes) {
            DropShort(packet, kCompactMinBytes);
            return true;
        }
        // Expanded into a packet of its own: the received buffer's slack is not grown into.
        QePacket* timed = Expand(*packet);
        // The compact packet is released whether or not the expansion succeeded.
        QePacket::Release(packet);
        if (!timed) {
            QelLogPrintf(u"[QelActionQueueMgr::OfferPacket] Packet Alloc Failed");
            return true;
        }
        packet = timed;
    }
    const QelPacketView timedView(*packet);
    const uint16_t minimum = QelPacketMinLength::Get(timedView.Category(), timedView.SubId());
    // The larger of the message's own minimum and the timed header's 12 bytes.
    const uint16_t needed = minimum > kTimedMinBytes ? minimum : kTimedMinBytes;
    if (timedView.Length() < needed) {
        DropShort(packet, needed);
        return true;
    }
    if (QueueActionToCharacter(packet)) return true;
    if (flags == kFlagsCompact) {
        // The caller holds the compact packet, already released: play the expanded one here.
        m_pNet->DispatchPacket(packet);
        QePacket::Release(packet);
        return true;
    }
    // A timed packet for which no queue could be made goes back to the caller to be dispatched
    // now.
    return false;
}

bool QelActionQueueMgr::QueueActionToCharacter(QePacket* packet) {
    const QelPacketView view(*packet);
    uint32_t tick = view.U32(8);
    if (tick == kInvalidTick) {
        QelLogPrintf(u"Packet Main : %d, Sub : %d", view.Category(), view.SubId());
        QelLogWriteError(u"QelActionQueueMgr::QueueActionToCharacter", __LINE__, u"Invalid Tick");
        // The packet is queued at the newest tick, so it plays with the newest packets.
        tick = m_EndTick;
    }
    // Runs before the queue lookup, so the newest tick advances even when no queue can be made.
    ExtendQueue(tick);
    const uint32_t key = view.U32(4);
    auto it = m_Queues.find(key);
    if (it == m_Queues.end()) {
        try {
            it = m_Queues.emplace(key, std::make_shared<QelActionQueue>(key)).first;
        } catch (const std::bad_alloc&) {
            QelLogWriteError(u"QelActionQueueMgr::QueueActionToCharacter", __LINE__, u"pActionQueu Alloc Failed");
            return false;
        }
    }
    it->second->Enqueue(tick, packet);
    return true;
}

// The first tick seeds both the clock and the newest tick. After that, the newest tick only moves
// forward on the wrapping scale, so a late packet never pulls it back.
void QelActionQueueMgr::ExtendQueue(uint32_t tick) {
    if (m_bFirstTick) {
        m_bFirstTick = 0;
        m_StartTick = tick;
        m_EndTick = tick;
        if (tick == kInvalidTick) QelLogWriteError(u"QelActionQueueMgr::ExtendQueue", __LINE__, u"Invalid EndTick");
        return;
    }
    if (QelActionQueue::TickAfter(tick, m_EndTick)) m_EndTick = tick;
}

void QelActionQueueMgr::SyncWithServer(uint32_t tick) {
    if (tick == kInvalidTick) {
        QelLogWriteError(u"QelActionQueueMgr::SyncWithServer", __LINE__, u"Invaild EndTick");
        return;
    }
    ExtendQueue(tick);
}

// While buffering, it waits until the newest tick leads the clock by the latency. Example: latency
// 350, clock 1000 and newest 1400 move the clock to 1050 and start playing. While playing, the
// clock is the sync tick plus the local milliseconds since the sync.
void QelActionQueueMgr::UpdateJitterBuffer() {
    const uint32_t latency = g_latency;
    if (!m_bPlaying) {
        if (m_EndTick - m_StartTick >= latency) {
            m_StartTick = m_EndTick - latency;
            m_bPlaying = 1;
            m_SyncTime = LocalTime();
            m_SyncTick = m_StartTick;
            QelDebugTrace("BUFFERING.. Ok\n");
        }
        return;
    }
    const uint32_t previous = m_StartTick;
    m_StartTick = m_SyncTick + (LocalTime() - m_SyncTime);
    if (m_StartTick - previous > latency)
        QelDebugTrace("Client Frame is skipped. (%d)\n", int32_t(m_StartTick - previous));
    const uint32_t buffered = m_EndTick - m_StartTick;
    // Example: a newest tick of 1400 and a clock of 1260 leave 140, below 150, so buffering starts
    // again.
    if (buffered < kUnderrun) {
        m_bPlaying = 0;
        QelDebugTrace("BUFFER UNDERRUN [B:%d] Buffering Start\n", int32_t(buffered));
    } else if (buffered > g_maxBuffer) {
        // A clock that ran past the newest tick lands here too, the difference being
        // unsigned, and is pulled back as well.
        QelDebugTrace("BUFFER TOO LONG [B:%d] Skip Frame\n", int32_t(buffered));
        // Pulled back to a lead of exactly the latency, with a new sync point.
        m_StartTick = m_EndTick - latency;
        m_SyncTime = LocalTime();
        m_SyncTick = m_StartTick;
    } else {
        QelDebugScreenText(40, 10, "SYNC %4d", int32_t(buffered));
        QelDebugScreenText(40, 11, "STICK %4d", int32_t(m_StartTick));
        QelDebugScreenText(40, 12, "ETICK %4d", int32_t(m_EndTick));
        QelDebugScreenText(40, 13, "LATENCY %4d", int32_t(latency));
    }
}

// The clock itself is kept; only the buffering restarts, under the game values.
void QelActionQueueMgr::ResetJitterBuffer() {
    g_latency = kGameLatency;
    g_maxBuffer = kGameMaxBuffer;
    m_bPlaying = 0;
}

void QelActionQueueMgr::ProcessQueues(QelCltNet* net) {
    const uint32_t now = m_StartTick;
    // m_bSkipFrame is set only at construction, so just the first call records the tick without
    // playing, and the first span does not start from 0.
    if (m_bSkipFrame) {
        m_bSkipFrame = 0;
        m_LastTick = now;
        return;
    }
    // While buffering, the span start follows the clock, so playback later resumes from the
    // clock's current tick.
    if (!m_bPlaying) {
        m_LastTick = now;
        return;
    }
    const uint32_t last = m_LastTick;
    // Visited by key, not by iterator: a packet played here may add or remove queues.
    for (auto it = m_Queues.begin(); it != m_Queues.end();) {
        const uint32_t key = it->first;
        // This copy keeps the queue alive if a handler erases it from the map.
        const std::shared_ptr<QelActionQueue> queue = it->second;
        QelGameZone* zone = g_pGameZone;
        queue->m_pCharacter = zone ? zone->FindCharacter(key) : nullptr;
        queue->ProcessMoveQueue(net, zone, last, now);
        queue->ProcessOtherQueue(net, now, true);
        it = m_Queues.find(key);
        // The queue is erased only if it is still the mapped one, its character has disappeared
        // and both deques are empty.
        if (it != m_Queues.end() && it->second == queue && !queue->m_bAppeared && queue->IsEmpty())
            it = m_Queues.erase(it);
        else
            it = m_Queues.upper_bound(key);
    }
    m_LastTick = now;
}

std::vector<uint32_t> QelActionQueueMgr::Keys() const {
    std::vector<uint32_t> keys;
    for (const auto& entry : m_Queues) keys.push_back(entry.first);
    return keys;
}

void QelActionQueueMgr::ClearOtherQueues(QelCltNet* net, uint32_t localKey) {
    for (const uint32_t key : Keys()) {
        auto it = m_Queues.find(key);
        if (it == m_Queues.end()) continue;
        const std::shared_ptr<QelActionQueue> queue = it->second;
        // The local player's queue stays, and its other deque is played out without regard to
        // ticks.
        if (key == localKey) {
            queue->ProcessOtherQueue(net, 0, false);
            continue;
        }
        queue->CheckTargetMeProcess(net);
        it = m_Queues.find(key);
        // The erase is skipped if dispatching replaced or removed the queue.
        if (it != m_Queues.end() && it->second == queue) m_Queues.erase(it);
        // Releases whatever the move deque still holds, unplayed.
        queue->Destroy();
    }
}

void QelActionQueueMgr::FlushAllQueues(QelCltNet* net, uint32_t localKey) {
    for (const uint32_t key : Keys()) {
        auto it = m_Queues.find(key);
        if (it == m_Queues.end()) continue;
        const std::shared_ptr<QelActionQueue> queue = it->second;
        const QelGame* game = QelGame::Instance();
        const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
        QelMyParty* party = me ? me->GetMyParty() : nullptr;
        // Only the local player's and party members' other deques are played out; move deques are
        // never played here.
        if (key == localKey || (party && party->GetPlayer(key))) queue->ProcessOtherQueue(net, 0, false);
    }
    std::map<uint32_t, std::shared_ptr<QelActionQueue>> queues;
    // Swapped out first, so m_Queues is already empty while the queues release their packets.
    queues.swap(m_Queues);
    for (auto& entry : queues) entry.second->Destroy();
}
