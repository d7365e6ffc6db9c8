#pragma once
// The zone's registry of characters by key, as the character requests of the background
// loader see it: on the loader thread they resolve their target's key through it, and the
// detail-level request raises the busy word around its call. The game zone implements it.
#include <atomic>
#include <cstdint>

#include "engine/resource/QelRscPin.h"

class QelRsc;

class QelZoneObjectLookup {
public:
    // The resource part of the character registered under `key`, held for the caller for as
    // long as it keeps the pin; an empty pin when none is. Safe from any thread.
    virtual QelRscPin ResolveCharacter(uint32_t key) = 0;

    // 1 while a detail-level request calls into a found object, else 0 (set by exchange).
    std::atomic<int32_t> m_nBusy{0};

protected:
    ~QelZoneObjectLookup() = default;
};
