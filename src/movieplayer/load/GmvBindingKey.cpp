/*
 * Keys for shared movie bindings: MakeBindingKey packs a definition and an optional state set into
 * a counted BindingKeyData, and the interface's methods reach that data through the integer the
 * indirect ref carries. Hashing uses the addresses of the definition and of each state, while
 * comparison asks the state set itself through SameStates.
 */
#include "movieplayer/load/GmvBindingKey.h"

#include "movieplayer/load/GmvBindStateSet.h"

namespace {

struct BindingKeyData : GRefCountImpl {
    GCountedRef<GmvResource> definition;
    GCountedRef<GmvBindStateSet> states;
};

const BindingKeyData* Data(uintptr_t data) { return reinterpret_cast<const BindingKeyData*>(data); }

}  // namespace

const GmvBindingKey& GmvBindingKey::Interface() {
    static const GmvBindingKey keys;
    return keys;
}

void GmvBindingKey::AddRef(uintptr_t data) const { const_cast<BindingKeyData*>(Data(data))->AddRef(); }

void GmvBindingKey::Release(uintptr_t data) const { const_cast<BindingKeyData*>(Data(data))->Release(); }

// XORs the definition's address with every state's address, then folds the high bits down by a
// shift of 7; a key with no state set hashes on the definition alone.
uint32_t GmvBindingKey::HashOf(uintptr_t data) const {
    const BindingKeyData* d = Data(data);
    uintptr_t a = reinterpret_cast<uintptr_t>(d->definition.Get());
    if (d->states)
        for (unsigned i = 0; i < GmvBindStateSet::kCount; ++i) a ^= reinterpret_cast<uintptr_t>(d->states->GetState(i));
    return uint32_t((a >> 7) ^ a);
}

bool GmvBindingKey::SameKey(uintptr_t data, const GmvIndirectRef& other) const {
    // Keys of another interface never match, since their data need not be a BindingKeyData.
    if (other.GetKeyInterface() != this) return false;
    const BindingKeyData* a = Data(data);
    const BindingKeyData* b = Data(other.GetKeyData());
    if (a->definition.Get() != b->definition.Get()) return false;
    // When either side has no state set, the keys match only if both lack one.
    if (!a->states || !b->states) return a->states.Get() == b->states.Get();
    return a->states->SameStates(*b->states);
}

bool MakeBindingKey(GmvIndirectRef* out, GmvResource* definition, GmvBindStateSet* bindStates) {
    auto* d = new BindingKeyData;
    // A failed allocation leaves an empty key and returns false.
    if (!d) {
        *out = GmvIndirectRef();
        return false;
    }
    d->definition = GCountedRef<GmvResource>(definition);
    d->states = GCountedRef<GmvBindStateSet>(bindStates);
    *out = GmvIndirectRef(&GmvBindingKey::Interface(), reinterpret_cast<uintptr_t>(d));
    // Drops the creator's own reference, leaving the data to the returned key.
    d->Release();
    return true;
}
