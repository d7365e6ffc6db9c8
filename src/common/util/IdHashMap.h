#pragma once
// The chained hash map that finds a value by a 16-bit id. Keys that differ only in their
// low four bits share a bucket ((key / 16) mod 31), new keys go to the head of their chain,
// and a walk visits the buckets in order and each chain from its head. Table walks of the
// game data show rows in exactly that order, so it must not change.
//
// The map is filled at start-up and read afterwards; its operations take no lock. The lock
// it carries is for owners that share a map between threads.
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

    IdHashMap() = default;
    IdHashMap(const IdHashMap&) = delete;
    IdHashMap& operator=(const IdHashMap&) = delete;

    static uint32_t BucketOf(uint16_t key) { return (key / 16u) % kBucketCount; }

    // False, keeping the stored value, when the key is present.
    bool Insert(uint16_t key, V value) {
        if (buckets_.empty()) buckets_.assign(kBucketCount, nullptr);
        const uint32_t bucket = BucketOf(key);
        for (Node* n = buckets_[bucket]; n; n = n->next)
            if (n->key == key) return false;
        Node* node = NewNode();
        node->next = buckets_[bucket];
        node->bucket = bucket;
        node->key = key;
        node->value = value;
        buckets_[bucket] = node;
        ++count_;
        return true;
    }

    bool Find(uint16_t key, V& value) const {
        if (buckets_.empty()) return false;
        for (const Node* n = buckets_[BucketOf(key)]; n; n = n->next) {
            if (n->key == key) {
                value = n->value;
                return true;
            }
        }
        return false;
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

    uint32_t Count() const { return count_; }
    QelThreadLock& Lock() { return lock_; }

private:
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

    // Nodes come from blocks that are never given back while the map lives: 12 nodes in
    // the first block, 4 in each later one.
    Node* NewNode() {
        if (freeInBlock_ == 0) {
            const size_t size = blocks_.empty() ? 12 : 4;
            blocks_.push_back(std::make_unique<Node[]>(size));
            freeInBlock_ = size;
        }
        const size_t size = blocks_.size() == 1 ? 12 : 4;
        return &blocks_.back()[size - freeInBlock_--];
    }

    QelThreadLock lock_;
    std::vector<Node*> buckets_;
    uint32_t count_ = 0;
    std::vector<std::unique_ptr<Node[]>> blocks_;
    size_t freeInBlock_ = 0;
};
