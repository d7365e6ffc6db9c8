#pragma once
// The key under which the resource library shares a movie binding: the movie definition and
// the nine binding states it was bound with (kind 1).
#include <cstdint>

#include "movieplayer/kernel/GmvResource.h"

class GmvBindStateSet;

class GmvBindingKey : public GmvKeyInterface {
public:
    static const GmvBindingKey& Interface();

    void AddRef(uintptr_t data) const override;
    void Release(uintptr_t data) const override;
    uint32_t KindOf(uintptr_t) const override { return 1; }
    uint32_t HashOf(uintptr_t data) const override;
    bool SameKey(uintptr_t data, const GmvIndirectRef& other) const override;
};

bool MakeBindingKey(GmvIndirectRef* out, GmvResource* definition, GmvBindStateSet* bindStates);
