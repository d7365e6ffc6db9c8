#pragma once
// An object threads can wait for. Built with multi-wait support it keeps an array of wait
// handlers that it calls whenever it may have become signalled; that is what lets a thread
// wait for it (GWaitable::Wait) or for several objects at once (GAcquireInterface).
#include <cstddef>

#include "movieplayer/kernel/GAcquireInterface.h"
#include "movieplayer/kernel/GRefCount.h"

class GMutex;

class GWaitable : public GRefCountImpl {
public:
    using WaitHandler = void (*)(void* data);

    explicit GWaitable(bool multiWait);
    ~GWaitable() override;

    virtual bool IsSignaled() const;
    virtual GAcquireInterface* GetAcquireInterface();

    // False without multi-wait support.
    bool AddWaitHandler(WaitHandler handler, void* data);
    // Removes the first entry equal in both; false when none matches.
    bool RemoveWaitHandler(WaitHandler handler, void* data);
    void CallWaitHandlers();
    bool HasWaitSupport() const { return handlers_ != nullptr; }
    size_t GetWaitHandlerCount() const;

    // True once signalled, false when the time ran out (0 only tests).
    bool Wait(unsigned delayMs = GWait_Infinite);
    bool Acquire(unsigned delayMs = GWait_Infinite);

    // The handler list: counted, so that a caller holding a reference can call the
    // handlers even while the object itself goes away.
    class HandlerArray;

protected:
    // Keeps the array alive across a call of the handlers (null-safe).
    HandlerArray* HoldHandlers();
    static void DropHandlers(HandlerArray* array);
    static void CallHandlers(HandlerArray* array);
    // Unlocks the object's mutex and then calls the wait handlers, never under the mutex:
    // the array is held across, so the object may even go away meanwhile.
    void UnlockAndCallHandlers(GMutex* mutex);

    HandlerArray* handlers_ = nullptr;
};

// Milliseconds left of a limit that started at `startTicks` (GTimer ticks); 0 when spent.
unsigned GRemainingDelay(unsigned delayMs, uint64_t startTicks);
