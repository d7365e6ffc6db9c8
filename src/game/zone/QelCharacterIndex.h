#pragma once
// The zone's characters by net key, across the player, NPC and summon-pet maps: one probe
// answers what a walk of the three maps in that order would find, so a lookup by key costs
// one hash probe instead of three tree walks. The maps stay the owners and keep the key
// order; the zone keeps this index beside them, under the same lock, and changes both in
// the same step. Open addressing with linear probing, at most half full; an erased slot
// pulls the later entries of its run back, so a probe ends at the first empty slot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class QelBaseCharacter;

class QelCharacterIndex {
public:
    // The maps in the order a lookup consults them.
    enum Kind : uint32_t { kPlayer, kNonPlayer, kSummonPet, kKinds };

    // The character of `kind` under `key`; null takes it out.
    void Set(uint32_t key, Kind kind, QelBaseCharacter* character);
    // The player, else the NPC, else the summon pet of the key; null when none.
    QelBaseCharacter* Find(uint32_t key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (!slot.found) return nullptr;
            if (slot.key == key) return slot.found;
        }
    }
    size_t Size() const { return count_; }
    void Clear();

private:
    // What a probe reads, 16 bytes a slot: the table of a full zone stays in the nearest
    // cache. The characters of each kind lie apart, in `kinds_` at the same position.
    struct Slot {
        // The first non-null of the slot's kinds; null marks a free slot.
        QelBaseCharacter* found = nullptr;
        uint32_t key = 0;
    };
    using Kinds = std::array<QelBaseCharacter*, kKinds>;
    static constexpr size_t kFirstSize = 64;

    // Fibonacci hashing: net keys are often runs, which the multiplication scatters.
    size_t Home(uint32_t key) const { return size_t((key * 2654435769u) >> shift_) & mask_; }
    // The slot holding the key, or the free slot ending its run.
    size_t Probe(uint32_t key) const;
    void Grow();
    void Erase(size_t at);
    // Moves slot `from` (both parts) to `to` and frees `from`.
    void Move(size_t from, size_t to);

    std::vector<Slot> slots_;
    std::vector<Kinds> kinds_;
    size_t mask_ = 0;
    uint32_t shift_ = 32;
    size_t count_ = 0;
};
