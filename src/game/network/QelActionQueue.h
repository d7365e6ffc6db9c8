#pragma once
// The received actions of one character, held until the playback clock reaches their
// server tick: movement packets in the move deque (played over the frame's span, with the
// character's position and facing interpolated between them), everything else in the
// other deque. Ticks are compared by their 32-bit difference, so a tick series may wrap.
#include <cstdint>
#include <deque>

#include "platform/render/D3DXMath.h"

class QelBaseCharacter;
class QelCltNet;
class QelGameZone;
class QelPacketView;
struct QePacket;

// One queued packet and its tick; the entry holds one reference to the packet.
struct QelActionEntry {
    uint32_t tick = 0;
    QePacket* packet = nullptr;
    uint32_t valid = 1;
};

class QelActionQueue {
public:
    // The key of actions that belong to no character.
    static constexpr uint32_t kNoCharacter = 0xFFFFFFFF;
    // Segment states.
    static constexpr uint8_t kStateStopped = 2;
    static constexpr uint8_t kStatePlaced = 3;

    explicit QelActionQueue(uint32_t key) : m_Key(key) {}
    // Releases every entry still queued.
    ~QelActionQueue() { Destroy(); }
    QelActionQueue(const QelActionQueue&) = delete;
    QelActionQueue& operator=(const QelActionQueue&) = delete;

    // Queues the packet (its reference passes to the queue) at `tick`, or at the last
    // queued tick when `tick` lies before it.
    void Enqueue(uint32_t tick, QePacket* packet);
    // Plays the move deque over the frame span from..to.
    void ProcessMoveQueue(QelCltNet* net, QelGameZone* zone, uint32_t from, uint32_t to);
    // Plays the other deque up to `now` (each entry's lead added), or whole without
    // `useTime`.
    void ProcessOtherQueue(QelCltNet* net, uint32_t now, bool useTime);
    // Empties the other deque: only attacks (sub-id 2) on the local player are dispatched.
    void CheckTargetMeProcess(QelCltNet* net);
    // `a` lies after `b` on the wrapping tick scale.
    static bool TickAfter(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }
    // Whether a skill result carries a hit record with its flag value set.
    static bool HasFlaggedHitRecord(const QelPacketView& packet);
    // Releases every entry of both deques.
    void Destroy();
    bool IsEmpty() const { return m_MoveQueue.empty() && m_OtherQueue.empty(); }

    std::deque<QelActionEntry> m_MoveQueue;
    std::deque<QelActionEntry> m_OtherQueue;
    // Not owned: looked up again by key every frame and after every dispatched packet.
    QelBaseCharacter* m_pCharacter = nullptr;
    uint32_t m_Key;
    uint32_t m_bAppeared = 1;
    uint32_t m_bMoving = 0;
    uint8_t m_State = kStateStopped;
    uint32_t m_bStopPending = 0;
    plat::d3dx::Vector3 m_FromPos{};
    plat::d3dx::Vector3 m_ToPos{};
    // The running map position (x, y) of relative steps.
    plat::d3dx::Vector2 m_RunPos{};
    int16_t m_FromFacing = 0;
    int16_t m_ToFacing = 0;
    uint32_t m_FromTick = 0;
    uint32_t m_ToTick = 0;
    uint32_t m_LastQueuedTick = 0;

private:
    // Applies the pose at tick `at` to the character.
    void ApplyPose(uint32_t at, bool reached);
    // The segment after a move-deque packet was dispatched; `cur` is the move loop's tick.
    void UpdateSegment(QelGameZone* zone, const QelActionEntry& entry, const QelPacketView& packet, uint32_t& cur);
    void Appear(QelGameZone* zone, float mapX, float mapY, uint32_t tick, bool nonPlayer);
    void Place(QelGameZone* zone, float mapX, float mapY, uint32_t tick, uint32_t& cur);
    // from := to: the facing, position and tick.
    void StartFromTarget();

    bool m_bHasQueued = false;
};
