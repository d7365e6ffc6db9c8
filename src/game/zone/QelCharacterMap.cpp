/*
 * Keeps the entries sorted by key. emplace inserts at the lower bound, which keeps the vector
 * ordered, and refuses a key already there without taking the character.
 */
#include "game/zone/QelCharacterMap.h"

#include "game/character/QelBaseCharacter.h"

QelCharacterMap::QelCharacterMap() = default;

QelCharacterMap::~QelCharacterMap() = default;

std::pair<QelCharacterMap::iterator, bool> QelCharacterMap::emplace(uint32_t key,
                                                                    std::unique_ptr<QelBaseCharacter>&& character) {
    const iterator at = LowerBound(entries_, key);
    if (at != entries_.end() && at->first == key) return {at, false};
    return {entries_.emplace(at, key, std::move(character)), true};
}

QelCharacterMap::iterator QelCharacterMap::erase(iterator at) { return entries_.erase(at); }

void QelCharacterMap::clear() { entries_.clear(); }
