#pragma once
// The zone's characters of one kind by net key, owned, in key order. A sorted vector: the
// tick walks the maps several times a frame, and a walk over one block of key and pointer
// pairs costs a fraction of a tree's node-to-node chase, while characters arrive and leave
// only a few times a second, where moving a few hundred pairs is cheap. Lookups by key from
// outside the zone go through the character index; the map answers its own by a binary
// search. As with any vector, an insertion or removal invalidates iterators: the zone never
// changes a map while walking it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QelBaseCharacter;

class QelCharacterMap {
public:
    // Out of line: destroying a character needs its whole class, which this header leaves out.
    QelCharacterMap();
    ~QelCharacterMap();
    QelCharacterMap(const QelCharacterMap&) = delete;
    QelCharacterMap& operator=(const QelCharacterMap&) = delete;

    using value_type = std::pair<uint32_t, std::unique_ptr<QelBaseCharacter>>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

private:
    template <class Entries>
    static auto LowerBound(Entries& entries, uint32_t key) {
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const value_type& entry, uint32_t wanted) { return entry.first < wanted; });
    }
    template <class Entries>
    static auto Find(Entries& entries, uint32_t key) {
        const auto at = LowerBound(entries, key);
        return at != entries.end() && at->first == key ? at : entries.end();
    }

public:
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

    iterator find(uint32_t key) { return Find(entries_, key); }
    const_iterator find(uint32_t key) const { return Find(entries_, key); }
    size_t count(uint32_t key) const { return find(key) != end() ? 1 : 0; }

    // Places the character under its key unless the key is taken (the character then stays
    // with the caller); the second member says whether it was placed.
    std::pair<iterator, bool> emplace(uint32_t key, std::unique_ptr<QelBaseCharacter>&& character);
    iterator erase(iterator at);
    void clear();

private:
    std::vector<value_type> entries_;
};
