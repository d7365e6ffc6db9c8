#pragma once
// The engine's one background loader. Its thread, "CommonBgLoader", pops requests in
// priority and distance order and runs them; between requests it yields the processor
// after about 16.7 ms of its own processor time while work remains, for longer the more
// page faults the last request caused (unless the throttle is off, as while a zone loads).
//
// A request that pushes itself again from its own Execute with the keep flag set is queued
// again when the loader queues; when the loader runs requests at once (not threaded,
// terminating or not accepting) the nested push does not run it, and the run repeats it as
// the queue would have. Either way it is deleted exactly once, when it finishes without
// asking to be kept.
#include <cstdint>

#include "engine/loading/QelBaseBgLoader.h"

class QelCommonBgLoader : public QelBaseBgLoader {
public:
    // Thread time (100 ns units) after which the thread considers a pause: 16.67 ms.
    static constexpr uint32_t kPassBudget = 166666;

    QelCommonBgLoader();
    ~QelCommonBgLoader() override;

    uint32_t Execute() override;
    // Sets the flag, logs, and wakes the thread (a reset is not queued once terminating).
    void Terminate() override;
    // Consumes a reset event: the queue is emptied and the reset-done event set.
    QelRscEvent* FilterRequest(QelRscEvent* request) override;
    int32_t ReservedOperation() override { return 0; }
    // Creates the queue and starts the thread "CommonBgLoader" (whatever the threaded flag
    // says), once.
    void Initialize() override;
    void ReservedHook() override {}
    // Not threaded, or the thread sleeps on an empty queue.
    bool IsIdle() override;

    // Queues the request while threaded, not terminating and accepting (a name already
    // pending is refused and the request deleted; 0 then); otherwise runs it at once in the
    // calling thread and deletes it. Returns the sequence given, or 0.
    uint32_t PushRequest(QelRscEvent* request);

    int32_t GetMarkerId() const { return m_nMarkerId; }
    uint32_t GetPageFaultBaseline() const { return m_dwPageFaultBaseline.load(); }

    // The pause after a pass that used up its budget: p = 0 up to 5 new page faults, else
    // faults / 2 + 1, at most 30; one processor: p + 16 ms with the throttle, else 1 ms;
    // more processors: extra sleep + p ms with the throttle, else 1 ms.
    static uint32_t PauseMs(uint32_t newPageFaults, uint32_t processors, bool throttle, int32_t extraSleep);

private:
    // Runs a request until it is done with; `fromQueue` for the loader thread's pass
    // (state, marker and OnRequestDone as a queued request gets them).
    void RunRequest(QelRscEvent* request, bool fromQueue);

    std::atomic<uint32_t> m_dwPageFaultBaseline{0};
    int32_t m_nMarkerId;
};
