#pragma once
// A condition to wait on with a GMutex held: each waiter queues a node with an event of
// its own, so Notify wakes the longest waiter and NotifyAll every one.
class GMutex;

constexpr unsigned GWaitCondition_Infinite = 0xFFFFFFFFu;

class GWaitCondition {
public:
    GWaitCondition();
    ~GWaitCondition();
    GWaitCondition(const GWaitCondition&) = delete;
    GWaitCondition& operator=(const GWaitCondition&) = delete;

    // Gives up the mutex entirely, waits for a notification or the limit, and takes the
    // mutex again as often as it was held. False at once when the caller does not hold it.
    bool Wait(GMutex* mutex, unsigned delayMs = GWaitCondition_Infinite);
    void Notify();
    void NotifyAll();
    // Threads queued in Wait and not yet notified.
    unsigned GetWaiterCount() const;

private:
    struct Node;
    struct State;
    State* state_ = nullptr;
};
