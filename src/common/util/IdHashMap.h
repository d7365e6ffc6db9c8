#pragma once
// The chained hash map that finds a value by a 16-bit id. Keys that differ only in their
// low four bits share a bucket ((key / 16) mod the bucket count, 31 unless the owner asks
// for another), new keys go to the head of their chain, and a walk visits the buckets in
// order and each chain from its head. Table walks of the game data show rows in exactly
// that order, so it must not change.
//
// Maps of a few thousand keys in 8 buckets (the game-data tables) would make every lookup
// walk a long chain, so a map that grows past a few dozen keys also keeps an open-addressed
// index from key to node. The index only speeds up finding a key; the chains alone decide
// the walk order.
//
// The map is filled at start-up and read afterwards; its operations take no lock. The lock
// it carries is for owners that share a map between threads.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/thread/QelThreadLock.h"

template <typename V>
class IdHashMap {
    struct Node;

public:
    static constexpr uint32_t kBucketCount = 31;

    // A walk position: kBeforeStart starts a walk, kEnd (0) means no node is left.
    using Position = uintptr_t;
    static constexpr Position kBeforeStart = ~Position(0);
    static constexpr Position kEnd = 0;

    explicit IdHashMap(uint32_t bucketCount = kBucketCount) : bucketCount_(bucketCount ? bucketCount : 1) {}
    IdHashMap(const IdHashMap&) = delete;
    IdHashMap& operator=(const IdHashMap&) = delete;

    static uint32_t BucketOf(uint16_t key) { return BucketOf(key, kBucketCount); }
    static uint32_t BucketOf(uint16_t key, uint32_t bucketCount) { return (key / 16u) % bucketCount; }
    uint32_t BucketCount() const { return bucketCount_; }

    // Gives an empty map another number of buckets; false, changing nothing, when the map
    // holds keys or the count is 0.
    bool InitBuckets(uint32_t bucketCount) {
        if (count_ != 0 || bucketCount == 0) return false;
        bucketCount_ = bucketCount;
        buckets_.clear();
        return true;
    }

    // Makes room for `count` keys in all: a map filled with a known number of keys (a game-data
    // table, whose header gives its rows) then takes its nodes from one block and builds its
    // index once, at its final size, instead of growing both step by step. Changes no order.
    void Reserve(uint32_t count) {
        if (count <= count_) return;
        const size_t needed = count - count_;
        if (needed > freeInBlock_) {
            // The rest of the current block is left unused; a walk of the blocks skips it.
            if (!blocks_.empty()) blocks_.back().used = blocks_.back().size - freeInBlock_;
            blocks_.push_back({std::make_unique_for_overwrite<Node[]>(needed), needed, 0});
            freeInBlock_ = needed;
        }
        if (count >= kIndexFrom) {
            size_t size = kIndexFrom * 4;
            while (size < size_t(count) * 2) size *= 2;
            if (size > index_.size()) BuildIndex(size);
        }
    }

    // False, keeping the stored value, when the key is present.
    bool Insert(uint16_t key, V value) {
        // With an index, one probe both looks for the key and finds the slot for it.
        size_t slot = 0;
        if (!index_.empty()) {
            for (slot = Home(key); index_[slot]; slot = (slot + 1) & indexMask_)
                if (index_[slot]->key == key) return false;
        } else if (FindNode(key)) {
            return false;
        }
        if (buckets_.empty()) buckets_.assign(bucketCount_, nullptr);
        const uint32_t bucket = BucketOf(key, bucketCount_);
        Node* node = NewNode();
        node->next = buckets_[bucket];
        node->bucket = bucket;
        node->key = key;
        node->value = value;
        buckets_[bucket] = node;
        ++count_;
        if (!index_.empty()) {
            if (size_t(count_) * 2 > index_.size())
                BuildIndex(index_.size() * 2);
            else
                index_[slot] = node;
        } else if (count_ >= kIndexFrom)
            BuildIndex(kIndexFrom * 4);
        return true;
    }

    bool Find(uint16_t key, V& value) const {
        const Node* n = FindNode(key);
        if (!n) return false;
        value = n->value;
        return true;
    }
    // The stored value, or null when the key is absent.
    const V* Lookup(uint16_t key) const {
        const Node* n = FindNode(key);
        return n ? &n->value : nullptr;
    }

    // False when the key is absent. The node goes back to the pool.
    bool Remove(uint16_t key) {
        if (buckets_.empty()) return false;
        Node** link = &buckets_[BucketOf(key, bucketCount_)];
        while (*link && (*link)->key != key) link = &(*link)->next;
        Node* node = *link;
        if (!node) return false;
        *link = node->next;
        if (!index_.empty()) IndexErase(node);
        FreeNode(node);
        --count_;
        return true;
    }

    // Empties every chain; the nodes go back to the pool, the bucket count stays.
    void RemoveAll() {
        for (Node*& head : buckets_) {
            while (head) {
                Node* next = head->next;
                FreeNode(head);
                head = next;
            }
        }
        count_ = 0;
        index_.clear();
    }

    // One step of a walk: gives the node at `pos` (the first node for kBeforeStart) and
    // moves `pos` on; false, with `pos` at kEnd, when no node is left.
    bool Next(Position& pos, uint16_t& key, V& value) const {
        const Node* node = pos == kBeforeStart ? FirstFrom(0) : reinterpret_cast<const Node*>(pos);
        if (!node) {
            pos = kEnd;
            return false;
        }
        key = node->key;
        value = node->value;
        const Node* next = node->next ? node->next : FirstFrom(node->bucket + 1);
        pos = reinterpret_cast<Position>(next);
        return true;
    }

    // Calls f(key, value) for every entry in walk order.
    template <class F>
    void ForEach(F&& f) const {
        for (uint32_t b = 0; b < buckets_.size(); ++b)
            for (const Node* n = buckets_[b]; n; n = n->next) f(n->key, n->value);
    }

    uint32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    QelThreadLock& Lock() { return lock_; }

private:
    // Below this many keys the chains are short enough to walk.
    static constexpr uint32_t kIndexFrom = 32;
    static constexpr size_t kFirstBlock = 12;
    static constexpr size_t kLargestBlock = 1024;
    // The bucket of a node that waits in the free list.
    static constexpr uint32_t kFreeBucket = ~uint32_t(0);

    struct Node {
        Node* next;
        uint32_t bucket;
        uint16_t key;
        V value;
    };

    const Node* FirstFrom(uint32_t bucket) const {
        for (uint32_t b = bucket; b < buckets_.size(); ++b)
            if (buckets_[b]) return buckets_[b];
        return nullptr;
    }

    Node* FindNode(uint16_t key) const {
        if (!index_.empty()) {
            for (size_t i = Home(key);; i = (i + 1) & indexMask_) {
                Node* n = index_[i];
                if (!n || n->key == key) return n;
            }
        }
        if (buckets_.empty()) return nullptr;
        for (Node* n = buckets_[BucketOf(key, bucketCount_)]; n; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }

    // A key below the index's size is its own slot, so a table's run of keys fills the index
    // in order and the loader's lookups of the next key stay in cache. The bits above the
    // index's size are spread by Fibonacci hashing and added, so keys that are multiples of a
    // large stride still scatter.
    size_t Home(uint16_t key) const {
        const uint32_t high = uint32_t(key) >> indexBits_;
        return (key + (high * 2654435761u >> indexShift_)) & indexMask_;
    }

    void BuildIndex(size_t size) {
        index_.assign(size, nullptr);
        indexMask_ = size - 1;
        indexShift_ = 32;
        for (size_t s = size; s > 1; s >>= 1) --indexShift_;
        indexBits_ = 32 - indexShift_;
        // The nodes are visited block by block rather than chain by chain: the same nodes,
        // read in the order they lie in memory.
        for (size_t b = 0; b < blocks_.size(); ++b) {
            const Block& block = blocks_[b];
            const size_t used = b + 1 == blocks_.size() ? block.size - freeInBlock_ : block.used;
            for (size_t i = 0; i < used; ++i)
                if (block.nodes[i].bucket != kFreeBucket) IndexPut(&block.nodes[i]);
        }
    }
    // Keeps the index at most half full, so a probe ends at an empty slot soon.
    void IndexPut(Node* node) {
        if (size_t(count_) * 2 > index_.size()) {
            BuildIndex(index_.size() * 2);
            return;
        }
        size_t i = Home(node->key);
        while (index_[i]) i = (i + 1) & indexMask_;
        index_[i] = node;
    }
    // Linear probing: after emptying a slot, later entries of the same run move back into
    // it when their home lies at or before it, so every probe still finds its key.
    void IndexErase(Node* node) {
        size_t i = Home(node->key);
        while (index_[i] != node) i = (i + 1) & indexMask_;
        index_[i] = nullptr;
        for (size_t j = (i + 1) & indexMask_; index_[j]; j = (j + 1) & indexMask_) {
            const size_t home = Home(index_[j]->key);
            const bool reachable = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!reachable) {
                index_[i] = index_[j];
                index_[j] = nullptr;
                i = j;
            }
        }
    }

    // Nodes come from blocks that are never given back while the map lives: 12 nodes in
    // the first block, then blocks that double up to 1024 nodes, so a table of thousands of
    // rows takes a handful of allocations (Reserve adds one block of the size asked for).
    // Removed nodes are handed out again first.
    Node* NewNode() {
        if (free_) {
            Node* n = free_;
            free_ = n->next;
            return n;
        }
        if (freeInBlock_ == 0) {
            if (!blocks_.empty()) blocks_.back().used = blocks_.back().size;
            blockSize_ = blockSize_ == 0 ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
            blocks_.push_back({std::make_unique_for_overwrite<Node[]>(blockSize_), blockSize_, 0});
            freeInBlock_ = blockSize_;
        }
        Block& block = blocks_.back();
        return &block.nodes[block.size - freeInBlock_--];
    }
    void FreeNode(Node* n) {
        n->value = V();
        n->bucket = kFreeBucket;
        n->next = free_;
        free_ = n;
    }

    QelThreadLock lock_;
    uint32_t bucketCount_;
    std::vector<Node*> buckets_;
    uint32_t count_ = 0;
    struct Block {
        std::unique_ptr<Node[]> nodes;
        size_t size;
        size_t used;  // nodes handed out, once a later block is in use (the last counts freeInBlock_)
    };
    std::vector<Block> blocks_;
    size_t freeInBlock_ = 0;
    size_t blockSize_ = 0;  // the last block that growth made (0: none yet); Reserve leaves it
    Node* free_ = nullptr;
    std::vector<Node*> index_;
    size_t indexMask_ = 0;
    uint32_t indexShift_ = 32;
    uint32_t indexBits_ = 0;
};
