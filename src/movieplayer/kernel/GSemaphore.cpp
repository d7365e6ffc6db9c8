#include "movieplayer/kernel/GSemaphore.h"

#include "movieplayer/kernel/GTimer.h"

GSemaphore::GSemaphore(int maxValue, bool multiWait) : GWaitable(multiWait), maxValue_(maxValue) {}

GSemaphore::~GSemaphore() = default;

// With the mutex held: waits until `need` more units fit.
bool GSemaphore::WaitUntil(int need, unsigned delayMs) {
    if (value_ + need <= maxValue_) return true;
    if (delayMs == 0) return false;
    const uint64_t start = GTimer::GetTicks();
    while (value_ + need > maxValue_) {
        const unsigned left = GRemainingDelay(delayMs, start);
        // A wait that ran its whole remainder ends the loop even when the tick clock did
        // not move (a clock that tests hold still would otherwise never let it end).
        if (left == 0 || !condition_.Wait(&mutex_, left)) return value_ + need <= maxValue_;
    }
    return true;
}

// Tells waiters and wait handlers that units came back (mutex held on entry, released here).
void GSemaphore::Changed(bool one) {
    if (one)
        condition_.Notify();
    else
        condition_.NotifyAll();
    UnlockAndCallHandlers(&mutex_);
}

bool GSemaphore::ObtainSemaphore(int count, unsigned delayMs) {
    if (count > maxValue_) return false;
    mutex_.Lock();
    const bool ok = WaitUntil(count, delayMs);
    if (ok) value_ += count;
    mutex_.Unlock();
    return ok;
}

bool GSemaphore::ReleaseSemaphore(int count) {
    if (count == 0) return true;
    mutex_.Lock();
    value_ = value_ - count < 0 ? 0 : value_ - count;
    Changed(count == 1);
    return true;
}

int GSemaphore::operator++() {
    mutex_.Lock();
    WaitUntil(1, GWait_Infinite);
    const int v = ++value_;
    mutex_.Unlock();
    return v;
}

int GSemaphore::operator+=(int count) {
    mutex_.Lock();
    WaitUntil(count, GWait_Infinite);
    value_ += count;
    const int v = value_;
    mutex_.Unlock();
    return v;
}

int GSemaphore::operator--() {
    mutex_.Lock();
    if (value_ > 0) --value_;
    const int v = value_;
    Changed(true);
    return v;
}

int GSemaphore::operator-=(int count) {
    mutex_.Lock();
    value_ = value_ - count < 0 ? 0 : value_ - count;
    const int v = value_;
    Changed(false);
    return v;
}

bool GSemaphore::TryAcquire() {
    if (maxValue_ <= 0) return false;
    mutex_.Lock();
    const bool ok = value_ + 1 <= maxValue_;
    if (ok) ++value_;
    mutex_.Unlock();
    return ok;
}

bool GSemaphore::TryAcquireCancel() {
    mutex_.Lock();
    value_ = value_ - 1 < 0 ? 0 : value_ - 1;
    Changed(true);
    return true;
}

namespace {

// Signalled while its semaphore could give it `count` units at once.
class GSemaphoreIncrement : public GWaitable, public GAcquireInterface {
public:
    GSemaphoreIncrement(GSemaphore* semaphore, int count)
        : GWaitable(true), semaphore_(semaphore), count_(count) {
        semaphore_->AddWaitHandler(Forward, this);
    }
    ~GSemaphoreIncrement() override { semaphore_->RemoveWaitHandler(Forward, this); }

    bool IsSignaled() const override { return semaphore_->GetAvailable() >= count_; }
    GAcquireInterface* GetAcquireInterface() override { return this; }
    bool CanAcquire() override { return IsSignaled(); }
    bool TryAcquire() override { return semaphore_->ObtainSemaphore(count_, 0); }
    bool TryAcquireCommit() override { return true; }
    bool TryAcquireCancel() override { return semaphore_->ReleaseSemaphore(count_); }

private:
    static void Forward(void* self) { static_cast<GSemaphoreIncrement*>(self)->CallWaitHandlers(); }

    GSemaphore* semaphore_;
    int count_;
};

}  // namespace

GWaitable* GSemaphore::CreateWaitableIncrement(int count) {
    auto* w = new GSemaphoreIncrement(this, count);
    if (w && !w->HasWaitSupport()) {
        w->Release();
        return nullptr;
    }
    return w;
}
