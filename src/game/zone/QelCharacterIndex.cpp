/*
 * Maps a net key to one character pointer per kind, using open addressing with linear probing. Set
 * places, changes or removes one kind's pointer and refreshes the slot's first non-null pointer,
 * which Find returns. Grow doubles the table before it passes half full, and Erase pulls the later
 * entries of a run back. slots_ and kinds_ always change together at the same index.
 */
#include "game/zone/QelCharacterIndex.h"

#include <utility>

size_t QelCharacterIndex::Probe(uint32_t key) const {
    size_t i = Home(key);
    while (slots_[i].found && slots_[i].key != key) i = (i + 1) & mask_;
    return i;
}

void QelCharacterIndex::Set(uint32_t key, Kind kind, QelBaseCharacter* character) {
    if (slots_.empty()) {
        if (!character) return;
        Grow();
    }
    size_t at = Probe(key);
    if (!slots_[at].found) {
        if (!character) return;
        // With 64 slots holding 32 keys, (32+1)*2 = 66 > 64, so the table doubles and the key is
        // probed again in the new layout.
        if ((count_ + 1) * 2 > slots_.size()) {
            Grow();
            at = Probe(key);
        }
        slots_[at].key = key;
        ++count_;
    }
    Slot& slot = slots_[at];
    Kinds& kinds = kinds_[at];
    kinds[kind] = character;
    // The cached pointer follows kind order, so a key held as both NPC and pet answers the NPC.
    slot.found = nullptr;
    for (QelBaseCharacter* c : kinds)
        if (c) {
            slot.found = c;
            break;
        }
    if (!slot.found) Erase(at);
}

void QelCharacterIndex::Clear() {
    slots_.clear();
    kinds_.clear();
    mask_ = 0;
    shift_ = 32;
    count_ = 0;
}

void QelCharacterIndex::Grow() {
    std::vector<Slot> old = std::move(slots_);
    std::vector<Kinds> oldKinds = std::move(kinds_);
    const size_t size = old.empty() ? kFirstSize : old.size() * 2;
    slots_.assign(size, Slot{});
    kinds_.assign(size, Kinds{});
    mask_ = size - 1;
    shift_ = 32;
    // shift_ becomes 32 minus log2(size): 64 slots give 26, so Home keeps the top six bits of the
    // product.
    for (size_t s = size; s > 1; s >>= 1) --shift_;
    for (size_t i = 0; i < old.size(); ++i)
        if (old[i].found) {
            const size_t at = Probe(old[i].key);
            slots_[at] = old[i];
            kinds_[at] = oldKinds[i];
        }
}

void QelCharacterIndex::Move(size_t from, size_t to) {
    slots_[to] = slots_[from];
    kinds_[to] = kinds_[from];
    slots_[from] = Slot{};
    kinds_[from] = Kinds{};
}

void QelCharacterIndex::Erase(size_t at) {
    slots_[at] = Slot{};
    kinds_[at] = Kinds{};
    --count_;
    // Later entries of the run whose home does not lie after the freed slot move back into
    // it, so every probe still reaches its key before an empty slot.
    for (size_t j = (at + 1) & mask_; slots_[j].found; j = (j + 1) & mask_) {
        const size_t home = Home(slots_[j].key);
        // This is a cyclic test: the entry may stay when its home lies in (at, j]. With 64 slots,
        // at 62 and j 1, homes 63, 0 and 1 stay.
        const bool reachable = at <= j ? (home > at && home <= j) : (home > at || home <= j);
        if (reachable) continue;
        Move(j, at);
        at = j;
    }
}
