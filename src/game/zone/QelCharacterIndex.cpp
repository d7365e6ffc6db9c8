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
    Slot* slot = &slots_[at];
    if (!slot->found) {
        if (!character) return;
        if ((count_ + 1) * 2 > slots_.size()) {
            Grow();
            at = Probe(key);
            slot = &slots_[at];
        }
        slot->key = key;
        ++count_;
    }
    slot->kinds[kind] = character;
    slot->found = nullptr;
    for (QelBaseCharacter* c : slot->kinds)
        if (c) {
            slot->found = c;
            break;
        }
    if (!slot->found) Erase(at);
}

void QelCharacterIndex::Clear() {
    slots_.clear();
    mask_ = 0;
    shift_ = 32;
    count_ = 0;
}

void QelCharacterIndex::Grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? kFirstSize : old.size() * 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 32;
    for (size_t s = size; s > 1; s >>= 1) --shift_;
    for (const Slot& slot : old)
        if (slot.found) slots_[Probe(slot.key)] = slot;
}

void QelCharacterIndex::Erase(size_t at) {
    slots_[at] = Slot{};
    --count_;
    // Later entries of the run whose home does not lie after the freed slot move back into
    // it, so every probe still reaches its key before an empty slot.
    for (size_t j = (at + 1) & mask_; slots_[j].found; j = (j + 1) & mask_) {
        const size_t home = Home(slots_[j].key);
        const bool reachable = at <= j ? (home > at && home <= j) : (home > at || home <= j);
        if (reachable) continue;
        slots_[at] = slots_[j];
        slots_[j] = Slot{};
        at = j;
    }
}
