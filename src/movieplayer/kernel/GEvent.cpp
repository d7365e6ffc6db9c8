/*
 * Implements the event with two atomic flags guarded by a mutex and a wait condition. Signal sets
 * the flag and wakes one waiter for a pulse or all of them for a set. Whichever Wait or
 * TryAcquireCommit next sees a pending pulse clears both flags.
 */
#include "movieplayer/kernel/GEvent.h"

GEvent::GEvent(bool setInitially, bool multiWait) : GWaitable(multiWait), signalled_(setInitially) {}

GEvent::~GEvent() = default;

bool GEvent::Wait(unsigned delayMs) {
    mutex_.Lock();
    if (delayMs == GWait_Infinite) {
        while (!signalled_)
            if (!condition_.Wait(&mutex_)) break;
    } else if (delayMs != 0 && !signalled_) {
        // A timed wait waits once, and the result is the flag as it stands on return.
        condition_.Wait(&mutex_, delayMs);
    }
    const bool result = signalled_;
    if (pulse_) {
        signalled_ = false;
        pulse_ = false;
    }
    mutex_.Unlock();
    return result;
}

void GEvent::Signal(bool pulse) {
    mutex_.Lock();
    signalled_ = true;
    pulse_ = pulse;
    if (pulse)
        condition_.Notify();
    else
        condition_.NotifyAll();
    // The mutex is still held here, and UnlockAndCallHandlers takes it in place of a plain Unlock.
    UnlockAndCallHandlers(&mutex_);
}

void GEvent::SetEvent() { Signal(false); }
void GEvent::PulseEvent() { Signal(true); }

void GEvent::ResetEvent() {
    mutex_.Lock();
    signalled_ = false;
    pulse_ = false;
    mutex_.Unlock();
}

bool GEvent::IsSignaled() const { return signalled_; }

bool GEvent::TryAcquireCommit() {
    mutex_.Lock();
    if (pulse_) {
        signalled_ = false;
        pulse_ = false;
    }
    mutex_.Unlock();
    return true;
}
