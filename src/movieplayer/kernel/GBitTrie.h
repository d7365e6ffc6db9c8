#pragma once
// A bitwise (digital) search tree over nodes that live inside free memory. Every node
// holds one key; a new node descends from the root and at depth d takes child 0 or 1 by
// bit (kTopBit - d) of its key until it finds an empty child. Keys are unique in the tree;
// a caller that keeps several nodes of one key hangs the others in a ring of its own off
// the node in the tree. Every operation takes at most one step per key bit.
//
// Traits gives the links: static Node*& Child(Node*, int), static Node*& Parent(Node*),
// static uint64_t Key(const Node*), and static constexpr int kTopBit, the highest key bit
// (a tree whose keys all share higher bits may start lower, with SetTopBit).
#include <cstdint>

template <class Node, class Traits>
class GBitTrie {
public:
    Node* Root() const { return root_; }
    bool Empty() const { return root_ == nullptr; }
    void Clear() { root_ = nullptr; }
    void SetTopBit(int bit) { topBit_ = bit; }

    // True when the node is linked into the tree (rather than hanging in a ring).
    bool Contains(Node* n) const { return Traits::Parent(n) != nullptr || root_ == n; }

    // Links a node in, or returns the node already holding its key (then `n` is not linked).
    Node* InsertOrFind(Node* n) {
        Traits::Child(n, 0) = Traits::Child(n, 1) = nullptr;
        const uint64_t key = Traits::Key(n);
        if (!root_) {
            Traits::Parent(n) = nullptr;
            root_ = n;
            return nullptr;
        }
        Node* t = root_;
        for (int bit = topBit_;; --bit) {
            if (Traits::Key(t) == key) return t;
            const int side = bit >= 0 ? int((key >> bit) & 1) : 0;
            Node*& child = Traits::Child(t, side);
            if (!child) {
                child = n;
                Traits::Parent(n) = t;
                return nullptr;
            }
            t = child;
        }
    }

    // Unlinks a node of the tree; the leaf found by descending from it (child 1 first)
    // takes its place, which keeps every key under the prefix of its position.
    void Remove(Node* n) {
        Node* leaf = n;
        for (;;) {
            if (Node* c = Traits::Child(leaf, 1))
                leaf = c;
            else if (Node* c0 = Traits::Child(leaf, 0))
                leaf = c0;
            else
                break;
        }
        if (leaf == n) {
            Relink(n, nullptr);
            Traits::Parent(n) = nullptr;
            return;
        }
        Node* lp = Traits::Parent(leaf);
        Traits::Child(lp, Traits::Child(lp, 1) == leaf ? 1 : 0) = nullptr;
        Replace(n, leaf);
    }

    // Puts `by` (not in the tree) exactly where `n` is, and takes `n` out.
    void Replace(Node* n, Node* by) {
        Node* c0 = Traits::Child(n, 0);
        Node* c1 = Traits::Child(n, 1);
        Traits::Child(by, 0) = c0;
        Traits::Child(by, 1) = c1;
        if (c0) Traits::Parent(c0) = by;
        if (c1) Traits::Parent(c1) = by;
        Traits::Parent(by) = Traits::Parent(n);
        Relink(n, by);
        Traits::Parent(n) = nullptr;
        Traits::Child(n, 0) = Traits::Child(n, 1) = nullptr;
    }

    Node* FindExact(uint64_t key) const {
        Node* t = root_;
        for (int bit = topBit_; t; --bit) {
            if (Traits::Key(t) == key) return t;
            t = Traits::Child(t, bit >= 0 ? int((key >> bit) & 1) : 0);
        }
        return nullptr;
    }

    // The node with the smallest key, or null.
    Node* FindMin() const {
        Node* best = nullptr;
        for (Node* t = root_; t; t = Traits::Child(t, 0) ? Traits::Child(t, 0) : Traits::Child(t, 1))
            if (!best || Traits::Key(t) < Traits::Key(best)) best = t;
        return best;
    }

    // The node with the smallest key not below `key`, or null.
    Node* FindCeil(uint64_t key) const {
        Node* best = nullptr;
        uint64_t bestKey = 0;
        Node* larger = nullptr;  // the deepest subtree whose keys all exceed `key`
        Node* t = root_;
        for (int bit = topBit_; t; --bit) {
            const uint64_t k = Traits::Key(t);
            if (k >= key && (!best || k < bestKey)) {
                best = t;
                bestKey = k;
                if (k == key) return t;
            }
            const int side = bit >= 0 ? int((key >> bit) & 1) : 0;
            if (side == 0 && Traits::Child(t, 1)) larger = Traits::Child(t, 1);
            t = Traits::Child(t, side);
        }
        // The smallest key of a subtree lies on its path of child 0 first.
        for (t = larger; t; t = Traits::Child(t, 0) ? Traits::Child(t, 0) : Traits::Child(t, 1)) {
            const uint64_t k = Traits::Key(t);
            if (!best || k < bestKey) {
                best = t;
                bestKey = k;
            }
        }
        return best;
    }

    // The node with the largest key not above `key`, or null.
    Node* FindFloor(uint64_t key) const {
        Node* best = nullptr;
        uint64_t bestKey = 0;
        Node* smaller = nullptr;
        Node* t = root_;
        for (int bit = topBit_; t; --bit) {
            const uint64_t k = Traits::Key(t);
            if (k <= key && (!best || k > bestKey)) {
                best = t;
                bestKey = k;
                if (k == key) return t;
            }
            const int side = bit >= 0 ? int((key >> bit) & 1) : 0;
            if (side == 1 && Traits::Child(t, 0)) smaller = Traits::Child(t, 0);
            t = Traits::Child(t, side);
        }
        for (t = smaller; t; t = Traits::Child(t, 1) ? Traits::Child(t, 1) : Traits::Child(t, 0)) {
            const uint64_t k = Traits::Key(t);
            if (!best || k > bestKey) {
                best = t;
                bestKey = k;
            }
        }
        return best;
    }

private:
    void Relink(Node* n, Node* by) {
        Node* p = Traits::Parent(n);
        if (!p)
            root_ = by;
        else
            Traits::Child(p, Traits::Child(p, 1) == n ? 1 : 0) = by;
    }

    Node* root_ = nullptr;
    int topBit_ = Traits::kTopBit;
};
