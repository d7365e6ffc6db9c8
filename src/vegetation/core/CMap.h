#pragma once
// The library's ordered map: an AA tree (levels kept by skew and split) whose nodes live in a
// block pool and link to each other by handle. Erasing relinks nodes instead of moving keys
// and values between them, and the pool never moves a node, so a value keeps its address for
// as long as its key is in the map.
#include <cstdint>
#include <functional>
#include <new>

#include "vegetation/core/StBlockPool.h"

namespace Dendra {

template <class K, class V, class Less = std::less<K>>
class CMap {
public:
    struct SNode {
        K first;
        V second;
        uint32_t m_uiLeft = 0;
        uint32_t m_uiRight = 0;
        uint32_t m_uiParent = 0;
        uint32_t m_uiLevel = 1;
    };

    class iterator {
    public:
        iterator() = default;
        iterator(const CMap* map, uint32_t handle) : m_pMap(map), m_uiHandle(handle) {}
        SNode& operator*() const { return m_pMap->N(m_uiHandle); }
        SNode* operator->() const { return &m_pMap->N(m_uiHandle); }
        iterator& operator++() {
            m_uiHandle = m_pMap->Next(m_uiHandle);
            return *this;
        }
        bool operator==(const iterator& o) const { return m_uiHandle == o.m_uiHandle; }
        bool operator!=(const iterator& o) const { return m_uiHandle != o.m_uiHandle; }
        uint32_t Handle() const { return m_uiHandle; }

    private:
        const CMap* m_pMap = nullptr;
        uint32_t m_uiHandle = 0;
    };

    explicit CMap(uint32_t initialNodes = 10) : m_cPool(sizeof(SNode), initialNodes) {}
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    virtual ~CMap() { clear(); }

    iterator begin() const {
        uint32_t h = m_uiRoot;
        if (h)
            while (N(h).m_uiLeft) h = N(h).m_uiLeft;
        return iterator(this, h);
    }
    iterator end() const { return iterator(this, 0); }
    uint32_t count() const { return m_uiCount; }
    bool empty() const { return m_uiCount == 0; }

    // The first element whose key is not below key.
    iterator lower_bound(const K& key) const {
        uint32_t t = m_uiRoot, best = 0;
        while (t) {
            if (!m_cLess(N(t).first, key)) {
                best = t;
                t = N(t).m_uiLeft;
            } else {
                t = N(t).m_uiRight;
            }
        }
        return iterator(this, best);
    }

    iterator find(const K& key) const {
        iterator it = lower_bound(key);
        if (it != end() && m_cLess(key, it->first)) return end();
        return it;
    }

    // The index operator: the value of key, created with a default value when the key is
    // missing. Null when a node could not be had.
    V* FindOrInsert(const K& key) {
        iterator it = find(key);
        if (it != end()) return &it->second;
        const uint32_t h = m_cPool.Take();
        if (!h) return nullptr;
        SNode* node = ::new (m_cPool.Address(h)) SNode{key, V()};
        m_uiRoot = InsertNode(m_uiRoot, h);
        N(m_uiRoot).m_uiParent = 0;
        ++m_uiCount;
        return &node->second;
    }

    // Removes the element at pos and answers the position that followed it.
    iterator erase(iterator pos) {
        const uint32_t target = pos.Handle();
        if (!target) return end();
        const uint32_t next = Next(target);
        m_uiRoot = DeleteNode(m_uiRoot, target);
        if (m_uiRoot) N(m_uiRoot).m_uiParent = 0;
        N(target).~SNode();
        m_cPool.Return(target);
        --m_uiCount;
        return iterator(this, next);
    }

    bool erase(const K& key) {
        iterator it = find(key);
        if (it == end()) return false;
        erase(it);
        return true;
    }

    void clear() {
        DestroySubtree(m_uiRoot);
        m_uiRoot = 0;
        m_uiCount = 0;
    }

    StBlockPool& Pool() { return m_cPool; }
    const StBlockPool& Pool() const { return m_cPool; }

private:
    SNode& N(uint32_t h) const { return *static_cast<SNode*>(m_cPool.Address(h)); }
    uint32_t Level(uint32_t h) const { return h ? N(h).m_uiLevel : 0; }
    void SetLeft(uint32_t p, uint32_t c) {
        N(p).m_uiLeft = c;
        if (c) N(c).m_uiParent = p;
    }
    void SetRight(uint32_t p, uint32_t c) {
        N(p).m_uiRight = c;
        if (c) N(c).m_uiParent = p;
    }

    uint32_t Next(uint32_t h) const {
        if (N(h).m_uiRight) {
            h = N(h).m_uiRight;
            while (N(h).m_uiLeft) h = N(h).m_uiLeft;
            return h;
        }
        uint32_t p = N(h).m_uiParent;
        while (p && h == N(p).m_uiRight) {
            h = p;
            p = N(p).m_uiParent;
        }
        return p;
    }

    uint32_t Skew(uint32_t t) {
        const uint32_t l = N(t).m_uiLeft;
        if (l && N(l).m_uiLevel == N(t).m_uiLevel) {
            SetLeft(t, N(l).m_uiRight);
            SetRight(l, t);
            return l;
        }
        return t;
    }

    uint32_t Split(uint32_t t) {
        const uint32_t r = N(t).m_uiRight;
        if (r && N(r).m_uiRight && N(N(r).m_uiRight).m_uiLevel == N(t).m_uiLevel) {
            SetRight(t, N(r).m_uiLeft);
            SetLeft(r, t);
            ++N(r).m_uiLevel;
            return r;
        }
        return t;
    }

    uint32_t InsertNode(uint32_t t, uint32_t node) {
        if (!t) return node;
        if (m_cLess(N(node).first, N(t).first))
            SetLeft(t, InsertNode(N(t).m_uiLeft, node));
        else
            SetRight(t, InsertNode(N(t).m_uiRight, node));
        return Split(Skew(t));
    }

    uint32_t Rebalance(uint32_t t) {
        const uint32_t l = N(t).m_uiLeft, r = N(t).m_uiRight;
        const uint32_t should = (Level(l) < Level(r) ? Level(l) : Level(r)) + 1;
        if (should < N(t).m_uiLevel) {
            N(t).m_uiLevel = should;
            if (r && should < N(r).m_uiLevel) N(r).m_uiLevel = should;
        }
        t = Skew(t);
        if (const uint32_t r1 = N(t).m_uiRight) {
            SetRight(t, Skew(r1));
            const uint32_t r2 = N(N(t).m_uiRight).m_uiRight;
            if (r2) SetRight(N(t).m_uiRight, Skew(r2));
        }
        t = Split(t);
        if (const uint32_t r1 = N(t).m_uiRight) SetRight(t, Split(r1));
        return t;
    }

    // Unlinks the smallest node of the subtree t into minNode; answers the new subtree root.
    uint32_t DeleteMin(uint32_t t, uint32_t& minNode) {
        if (!N(t).m_uiLeft) {
            minNode = t;
            return N(t).m_uiRight;
        }
        SetLeft(t, DeleteMin(N(t).m_uiLeft, minNode));
        return Rebalance(t);
    }

    uint32_t DeleteNode(uint32_t t, uint32_t target) {
        if (!t) return 0;
        if (t == target) {
            const uint32_t l = N(t).m_uiLeft, r = N(t).m_uiRight;
            // A node without a left child is on level 1 and its right child, if any, is a leaf.
            if (!l) return r;
            uint32_t succ = 0;
            const uint32_t right = DeleteMin(r, succ);
            SetLeft(succ, l);
            N(succ).m_uiRight = 0;
            SetRight(succ, right);
            N(succ).m_uiLevel = N(t).m_uiLevel;
            t = succ;
        } else if (m_cLess(N(target).first, N(t).first)) {
            SetLeft(t, DeleteNode(N(t).m_uiLeft, target));
        } else {
            SetRight(t, DeleteNode(N(t).m_uiRight, target));
        }
        return Rebalance(t);
    }

    void DestroySubtree(uint32_t t) {
        if (!t) return;
        DestroySubtree(N(t).m_uiLeft);
        DestroySubtree(N(t).m_uiRight);
        N(t).~SNode();
        m_cPool.Return(t);
    }

    uint32_t m_uiRoot = 0;
    uint32_t m_uiCount = 0;
    StBlockPool m_cPool;
    [[no_unique_address]] Less m_cLess;
};

}  // namespace Dendra
