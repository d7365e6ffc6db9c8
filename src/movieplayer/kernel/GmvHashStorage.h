#pragma once
// The movie player's hash table: one block in the global heap holding the entry count, the
// size mask and `capacity` entries (a power of two, at least 8). Each entry holds the index
// of the next entry of its chain (-2 free, -1 end), the item's full hash (its low bits are
// the home index of its chain) and the item. A lookup compares the stored hash first, so a
// chain walk reads no item whose hash differs from the key's (items behind pointers are
// never touched for them).
// Chains are threaded through the table itself: a new item whose home is taken by another
// chain's member moves that member to a free entry. The table has no lock; its owner locks.
//
// Hash gives an item's (or a key's) hash; Match(item, key) tells whether an item has a key.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "movieplayer/kernel/GMemoryHeap.h"

template <class T, class Hash, class Match>
class GmvHashStorage {
public:
    static constexpr int32_t kFree = -2;
    static constexpr int32_t kEnd = -1;
    static constexpr size_t kMinCapacity = 8;

    GmvHashStorage() = default;
    GmvHashStorage(const GmvHashStorage&) = delete;
    GmvHashStorage& operator=(const GmvHashStorage&) = delete;
    ~GmvHashStorage() { Clear(); }

    size_t Size() const { return table_ ? table_->count : 0; }
    size_t Capacity() const { return table_ ? size_t(table_->mask) + 1 : 0; }
    bool Empty() const { return Size() == 0; }

    // Entry index of the item with the key, or -1.
    template <class K>
    int FindIndex(const K& key, uint32_t hash) const {
        if (!table_) return -1;
        int index = int(hash & table_->mask);
        const Entry* e = &At(index);
        if (e->next == kFree || (e->hash & table_->mask) != uint32_t(index)) return -1;
        for (;;) {
            if (e->hash == hash && Match()(e->item, key)) return index;
            if (e->next == kEnd) return -1;
            index = e->next;
            e = &At(index);
        }
    }
    template <class K>
    int FindIndex(const K& key) const {
        return FindIndex(key, uint32_t(Hash()(key)));
    }
    template <class K>
    T* Find(const K& key) {
        const int i = FindIndex(key);
        return i < 0 ? nullptr : &At(i).item;
    }

    // Inserts without looking for an equal item. False when the table could not grow.
    bool Add(const T& item, uint32_t hash) { return Emplace(T(item), hash); }
    bool Add(const T& item) { return Emplace(T(item), uint32_t(Hash()(item))); }
    bool Emplace(T&& item, uint32_t hash) {
        if (!table_) {
            if (!SetCapacity(kMinCapacity)) return false;
        } else if (Capacity() * 4 < size_t(table_->count) * 5) {
            // More than four fifths full before this insert.
            if (!SetCapacity(Capacity() * 2)) return false;
        }
        ++table_->count;
        const uint32_t mask = table_->mask;
        const int index = int(hash & mask);
        Entry& home = At(index);
        if (home.next == kFree) {
            Construct(home, kEnd, hash, std::move(item));
            return true;
        }
        int blank = index;
        do {
            blank = int((uint32_t(blank) + 1) & mask);
        } while (At(blank).next != kFree);
        Entry& spare = At(blank);
        if ((home.hash & mask) != uint32_t(index)) {
            // The occupant belongs to another chain: move it out of the way.
            int prev = int(home.hash & mask);
            while (At(prev).next != index) prev = At(prev).next;
            Construct(spare, home.next, home.hash, std::move(home.item));
            At(prev).next = blank;
            Destroy(home);
            Construct(home, kEnd, hash, std::move(item));
        } else {
            // The occupant heads this chain: it moves on, the new item becomes the head.
            Construct(spare, home.next, home.hash, std::move(home.item));
            Destroy(home);
            Construct(home, blank, hash, std::move(item));
        }
        return true;
    }

    template <class K>
    bool Remove(const K& key) {
        return RemoveWithHash(key, uint32_t(Hash()(key)));
    }
    template <class K>
    bool RemoveWithHash(const K& key, uint32_t hash) {
        if (!table_) return false;
        const int head = int(hash & table_->mask);
        Entry* e = &At(head);
        if (e->next == kFree || (e->hash & table_->mask) != uint32_t(head)) return false;
        int prev = -1;
        int index = head;
        while (e->hash != hash || !Match()(e->item, key)) {
            if (e->next == kEnd) return false;
            prev = index;
            index = e->next;
            e = &At(index);
        }
        if (index == head && e->next != kEnd) {
            // The successor's contents move into the head's place.
            const int succ = e->next;
            Entry& s = At(succ);
            Destroy(*e);
            Construct(*e, s.next, s.hash, std::move(s.item));
            Destroy(s);
            s.next = kFree;
        } else {
            if (prev >= 0) At(prev).next = e->next;
            Destroy(*e);
            e->next = kFree;
        }
        --table_->count;
        return true;
    }

    // 0 frees the table; otherwise it is rebuilt with the smallest power of two not below
    // n (at least 8). False, and the table unchanged, when the block cannot be made.
    bool SetCapacity(size_t n) {
        if (n == 0) {
            Clear();
            return true;
        }
        size_t cap = kMinCapacity;
        while (cap < n) cap *= 2;
        if (cap < Size()) return false;
        GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
        void* mem = heap ? heap->Alloc(sizeof(Table) + sizeof(Entry) * (cap - 1)) : nullptr;
        if (!mem) return false;
        Table* fresh = new (mem) Table;
        fresh->count = 0;
        fresh->mask = uint32_t(cap - 1);
        for (size_t i = 0; i < cap; ++i) fresh->entries[i].next = kFree;
        Table* old = table_;
        table_ = fresh;
        if (old) {
            for (size_t i = 0; i <= old->mask; ++i) {
                Entry& e = old->entries[i];
                if (e.next == kFree) continue;
                const uint32_t h = uint32_t(Hash()(e.item));
                Emplace(std::move(e.item), h);
                Destroy(e);
            }
            GMemoryHeap::FreeBlock(old);
        }
        return true;
    }

    // Empties the table but keeps its block, for storage that is filled again at once.
    void RemoveAll() {
        if (!table_) return;
        for (size_t i = 0; i <= table_->mask; ++i) {
            Entry& e = table_->entries[i];
            if (e.next == kFree) continue;
            Destroy(e);
            e.next = kFree;
        }
        table_->count = 0;
    }

    void Clear() {
        if (!table_) return;
        for (size_t i = 0; i <= table_->mask; ++i)
            if (table_->entries[i].next != kFree) Destroy(table_->entries[i]);
        GMemoryHeap::FreeBlock(table_);
        table_ = nullptr;
    }

    // Iteration over the used entries in index order; End() is -1.
    int Begin() const { return NextFrom(0); }
    int Next(int index) const { return NextFrom(index + 1); }
    static constexpr int End() { return -1; }
    T& ItemAt(int index) { return At(index).item; }
    const T& ItemAt(int index) const { return At(index).item; }
    // For tests: an entry's chain link and home.
    int32_t NextIndexAt(int index) const { return At(index).next; }
    uint32_t HomeAt(int index) const { return At(index).hash & table_->mask; }

private:
    struct Entry {
        int32_t next;
        uint32_t hash;
        union {
            T item;
        };
        Entry() {}
        ~Entry() {}
    };
    struct Table {
        uint32_t count;
        uint32_t mask;
        Entry entries[1];
    };

    Entry& At(int i) { return table_->entries[i]; }
    const Entry& At(int i) const { return table_->entries[i]; }
    static void Construct(Entry& e, int32_t next, uint32_t hash, T&& item) {
        new (&e.item) T(std::move(item));
        e.next = next;
        e.hash = hash;
    }
    static void Destroy(Entry& e) { e.item.~T(); }
    int NextFrom(int index) const {
        if (!table_) return -1;
        for (size_t i = size_t(index); i <= table_->mask; ++i)
            if (table_->entries[i].next != kFree) return int(i);
        return -1;
    }

    Table* table_ = nullptr;
};

// Hashes and matches of the pointer sets (resource lists, the thread registry).
struct GPointerHash {
    uint32_t operator()(const void* p) const {
        const uintptr_t x = reinterpret_cast<uintptr_t>(p);
        return uint32_t(x ^ (x >> 6));
    }
};
struct GPointerMatch {
    bool operator()(const void* item, const void* key) const { return item == key; }
};
template <class P>
using GmvPointerSet = GmvHashStorage<P*, GPointerHash, GPointerMatch>;
