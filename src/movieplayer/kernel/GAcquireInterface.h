#pragma once
// The acquire protocol through which waitable objects are taken together: would a take
// succeed now, take, confirm a take, undo a take. The base answers true to all four.
class GWaitable;

constexpr unsigned GWait_Infinite = 0xFFFFFFFFu;

class GAcquireInterface {
public:
    virtual ~GAcquireInterface();
    virtual bool CanAcquire();
    virtual bool TryAcquire();
    virtual bool TryAcquireCommit();
    virtual bool TryAcquireCancel();

    // Takes all the objects or none, waiting up to the limit (milliseconds).
    static bool AcquireMultipleObjects(GWaitable* const* objects, unsigned count, unsigned delayMs);
    // Takes the first object available and returns its index, or -1 after the limit.
    static int AcquireOneOfMultipleObjects(GWaitable* const* objects, unsigned count, unsigned delayMs);
};

// The process-wide acquire interface of objects that are always available.
class GDefaultAcquireInterface : public GAcquireInterface {
public:
    static GDefaultAcquireInterface* GetDefaultAcquireInterface();
};
