#pragma once
// The received-action playback. The zone server stamps characters' actions with its own
// tick; such timed packets are held per character and handed to the dispatcher when the
// playback clock reaches their tick, behind a jitter buffer, so that characters move
// smoothly although packets arrive in bursts. The clock ("STICK") follows the platform
// clock from the moment the newest server tick ("ETICK") leads it by the latency; it
// buffers again when the lead falls below 150 and is pulled back when it grows past the
// maximum buffer.
//
// Header flags select a packet's form: 0 ordinary (not taken); 1 and 4 to 7 timed (u32
// character key at 4, u32 tick at 8); 2 compact (an i8 tick delta at 8 against the tick
// base, expanded into form 1); 3 a tick base (its bytes 2 to 5), consumed. A timed packet
// too short for its form or for the fields the playback reads is dropped with the
// dispatcher's short-packet line.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QelActionQueue;
class QelCltNet;
struct QePacket;

class QelActionQueueMgr {
public:
    static constexpr uint32_t kInvalidTick = 0xFFFFFFFF;
    static constexpr uint32_t kStartLatency = 500;
    static constexpr uint32_t kStartMaxBuffer = 700;
    static constexpr uint32_t kGameLatency = 350;
    static constexpr uint32_t kGameMaxBuffer = 650;
    static constexpr uint32_t kUnderrun = 150;

    // The first manager of the process takes the time base.
    explicit QelActionQueueMgr(QelCltNet* net);
    // Queues still held are released, not played.
    ~QelActionQueueMgr();
    QelActionQueueMgr(const QelActionQueueMgr&) = delete;
    QelActionQueueMgr& operator=(const QelActionQueueMgr&) = delete;

    // True when the playback took the packet and its reference (queued, consumed as a tick
    // base, or dropped); false: the caller dispatches it now.
    bool OfferPacket(QePacket* packet);
    // Queues a timed packet for its character; false when no queue could be made.
    bool QueueActionToCharacter(QePacket* packet);
    void ExtendQueue(uint32_t tick);
    // The server tick message: the newest tick advances while no timed action arrives.
    void SyncWithServer(uint32_t tick);
    // Once per frame, then ProcessQueues.
    void UpdateJitterBuffer();
    void ProcessQueues(QelCltNet* net);
    // The start of the game: latency 350 and maximum buffer 650 from now on, buffering.
    void ResetJitterBuffer();
    // The local player's own received actions are played out at once; every other queue
    // dispatches only attacks on the local player and goes.
    void ClearOtherQueues(QelCltNet* net, uint32_t localKey);
    // The local player's and party members' other actions are played out at once; then
    // every queue goes.
    void FlushAllQueues(QelCltNet* net, uint32_t localKey);

    // The process-wide latency and maximum buffer.
    static uint32_t Latency();
    static uint32_t MaxBuffer();
    // Back to the values of a new process (500 and 700): the replay tool starts every run
    // from them.
    static void RestoreStartValues();
    // Milliseconds of the platform clock since the time base.
    static uint32_t LocalTime();

    bool IsFirstTickPending() const { return m_bFirstTick != 0; }
    uint32_t StartTick() const { return m_StartTick; }
    uint32_t EndTick() const { return m_EndTick; }
    bool IsPlaying() const { return m_bPlaying != 0; }
    uint32_t BaseTick() const { return m_BaseTick; }
    size_t QueueCount() const { return m_Queues.size(); }
    // The queue of a character key, or null.
    QelActionQueue* FindQueue(uint32_t key) const;

private:
    // The keys of the queues now: a packet played on the way may add or remove queues.
    std::vector<uint32_t> Keys() const;
    // Drops a packet too short for its form: the dispatcher's short-packet line.
    void DropShort(QePacket* packet, uint16_t minimum);
    // A compact packet as a new timed packet 3 bytes longer; null when memory ran out.
    QePacket* Expand(const QePacket& compact);

    QelCltNet* m_pNet;
    std::map<uint32_t, std::shared_ptr<QelActionQueue>> m_Queues;
    uint32_t m_bFirstTick = 1;
    uint32_t m_StartTick = 0;
    uint32_t m_EndTick = 0;
    uint32_t m_bPlaying = 0;
    uint32_t m_bSkipFrame = 1;
    uint32_t m_LastTick = 0;
    uint32_t m_BaseTick = 0;
    uint32_t m_SyncTime = 0;
    uint32_t m_SyncTick = 0;
};
