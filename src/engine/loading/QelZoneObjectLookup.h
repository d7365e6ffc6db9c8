#pragma once
// The zone's registry of objects by id, as the character requests of the background loader
// see it: they find their target through it on the loader thread, and the detail-level
// request raises the busy word around its call. The game zone implements it; until the
// zone exists no request holds one.
#include <atomic>
#include <cstdint>

class QelRsc;

class QelZoneObjectLookup {
public:
    // The object registered under `id`: true and *found set, or false.
    virtual bool Find(int32_t id, QelRsc** found) = 0;

    // 1 while a detail-level request calls into a found object, else 0 (set by exchange).
    std::atomic<int32_t> m_nBusy{0};

protected:
    ~QelZoneObjectLookup() = default;
};
