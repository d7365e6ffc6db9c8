#pragma once
// The abstract background loader: a thread control with a request queue, the threaded
// switch, the accepting, throttle and extra-sleep settings the game writes, the reset
// handshake and the request factory. QelCommonBgLoader is the one concrete loader.
//
// Every push, wake, reset and termination latches a wake of the loader thread (and sets
// the queue's run state to 2), whether or not the thread is waiting at that moment, so
// none can fall between the thread's last look at the queue and its sleep.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/loading/QelBgRequestQueue.h"
#include "engine/loading/QelThreadControl.h"

class QelBGEntity;
class QelRscEvent;

class QelBaseBgLoader : public QelThreadControl {
public:
    // What Wait answers once termination is requested.
    static constexpr uint32_t kTerminatedWait = 0xFF00FF;
    // The largest CreateEntity type.
    static constexpr int32_t kLastEntityType = 10;

    QelBaseBgLoader();

    // The operations in their slot order (the first five are the thread control's).
    uint32_t Execute() override = 0;
    // 0xFF00FF at once when termination is requested; else sleeps until a wake (the time
    // is not used).
    uint32_t Wait(uint32_t milliseconds) override;
    ~QelBaseBgLoader() override;
    void Terminate() override = 0;
    // The request to run, or null when the loader consumed it itself.
    virtual QelRscEvent* FilterRequest(QelRscEvent* request) = 0;
    // Sees every request that ran from the queue.
    virtual void OnRequestDone(QelRscEvent* request) {}
    // Latches a wake of the loader thread and sets the run state to 2.
    virtual void Wake();
    // An operation without behaviour in this design.
    virtual int32_t ReservedOperation() = 0;
    virtual void Initialize() = 0;
    // A hook without behaviour in this design.
    virtual void ReservedHook() = 0;
    virtual bool IsIdle() = 0;
    virtual uint32_t WaitForever();
    // Only while threaded, not terminating and accepting (and while the thread runs): the
    // reset-done event is cleared and a reset event goes to the front of the queue.
    virtual void RequestReset();
    // While threaded and accepting: waits up to the time for the reset to be done; 0 at
    // once otherwise, and for a loader whose thread has ended or never started.
    virtual uint32_t WaitResetDone(uint32_t milliseconds);
    // True when the queue's front sequence (0 for an empty queue) is below `sequence`, and
    // when there is no queue.
    virtual bool IsBefore(uint32_t sequence);

    // A new request of CreateEntity type 0 to 10 (5 and 6: meshes of mesh kind 13 and 14),
    // owned by the caller until pushed; any other type is logged and gives null.
    static QelBGEntity* CreateEntity(int32_t type);
    // Only while threaded, not terminating and accepting: queues a system-memory event
    // (priority 0); its message 0x428 reports that the loads queued before it are done.
    void PushSMemEvent();
    // Only while not terminating and accepting: 0x430 once the loads pushed from now on
    // within `radius` of their viewer are done (or the queue runs empty).
    void ArmNearbyNotify(float radius);
    // Only while threaded: allows or forbids sorting the queue.
    void SetSortEnabled(uint8_t enabled);
    // Once per rendered frame: wakes a thread that sleeps while requests are queued.
    void Kick();
    // For the memory display: 0 and empty names while not threaded.
    uint32_t GetQueueSize();
    MoString GetCurrentName();
    MoString GetFrontName();

    bool IsThreaded() const { return m_bThreaded.load(); }
    // Whether a push is queued for the thread: threaded, not terminating and accepting.
    // Otherwise the push runs the request at once, in the pushing thread.
    bool QueuesRequests() const { return IsThreaded() && !IsTerminating() && IsAccepting() && m_pQueue; }
    void SetThreaded(bool threaded) { m_bThreaded = threaded; }
    bool IsAccepting() const { return m_bAccepting.load(); }
    void SetAccepting(bool accepting) { m_bAccepting = accepting; }
    int32_t GetExtraSleep() const { return m_nExtraSleep.load(); }
    void SetExtraSleep(int32_t milliseconds) { m_nExtraSleep = milliseconds; }
    bool IsThrottle() const { return m_bThrottle.load(); }
    void SetThrottle(bool throttle) { m_bThrottle = throttle; }
    uint32_t GetLastPassTick() const { return m_dwLastPassTick.load(); }
    QelBgRequestQueue* GetQueue() const { return m_pQueue.get(); }

protected:
    std::unique_ptr<QelBgRequestQueue> m_pQueue;
    std::atomic<bool> m_bThreaded{false};
    std::atomic<bool> m_bAccepting{true};
    std::atomic<int32_t> m_nExtraSleep{0};
    std::atomic<bool> m_bThrottle{true};
    plat::Event m_hResetDone{true, false};
    std::atomic<uint32_t> m_dwLastPassTick{0};
};
