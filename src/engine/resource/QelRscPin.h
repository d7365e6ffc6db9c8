#pragma once
// A pin: holds a resource for its holder as a counted handle does, for objects whose owner
// deletes them (the zone's characters) and that a lookup answers many times a frame.
//
// A counted handle changes one atomic count twice per lookup; each change is a locked
// read-modify-write, several times the cost of the lookup itself. A pin counts instead in a
// cell of the object's QelPinCounts that belongs to the pinning thread alone: taking and
// dropping it there are a plain load and store. Pins are taken only under the lock that the
// owner's deleter also takes, so no pin appears while the deleter looks at the counts; the
// drop is a release store, which the deleter's acquire load orders before the deletion.
// A pin dropped on another thread counts its drop in the shared cell of foreign drops; a
// thread without a cell of its own (more threads than cells) takes a counted reference.
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/resource/QelRsc.h"

namespace qel_pin {
// The calling thread's cell: -2 until it first asks, -1 when none was free.
extern constinit thread_local int t_cell;
int TakeCell();
}  // namespace qel_pin

class QelPinCounts {
public:
    static constexpr int kCells = 8;

    QelPinCounts() = default;
    QelPinCounts(const QelPinCounts&) = delete;
    QelPinCounts& operator=(const QelPinCounts&) = delete;

    // Whether a pin still holds the object. Exact when read under the lock that pins are
    // taken under: drops only lower the counts, so a zero read stays zero.
    bool Held() const;

    // The calling thread's cell, kept until the thread ends; -1 when all are taken.
    static int ThisThreadCell() {
        const int cell = qel_pin::t_cell;
        return cell != -2 ? cell : qel_pin::TakeCell();
    }

private:
    friend class QelRscPin;
    std::array<std::atomic<int32_t>, kCells> cells_{};
    std::atomic<int32_t> foreignDrops_{0};
};

class QelRscPin {
public:
    QelRscPin() = default;
    // Pins `rsc`, counted in `counts` (the object's own). The caller holds the lock under
    // which its owner's deleter reads the counts, so only this thread changes its cell.
    QelRscPin(QelRsc* rsc, QelPinCounts& counts) : rsc_(rsc) {
        if (!rsc_) return;
        cell_ = QelPinCounts::ThisThreadCell();
        if (cell_ < 0) {
            rsc_->AddRef();
            return;
        }
        counts_ = &counts;
        std::atomic<int32_t>& cell = counts.cells_[size_t(cell_)];
        cell.store(cell.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Holds `rsc` by one counted reference, as a handle does (for a resource without pin
    // counts).
    explicit QelRscPin(QelRsc* rsc);
    QelRscPin(QelRscPin&& other) noexcept
        : rsc_(other.rsc_), counts_(other.counts_), cell_(other.cell_) {
        other.rsc_ = nullptr;
        other.counts_ = nullptr;
    }
    QelRscPin& operator=(QelRscPin&& other) noexcept {
        if (this != &other) {
            Reset();
            rsc_ = other.rsc_;
            counts_ = other.counts_;
            cell_ = other.cell_;
            other.rsc_ = nullptr;
            other.counts_ = nullptr;
        }
        return *this;
    }
    QelRscPin(const QelRscPin&) = delete;
    QelRscPin& operator=(const QelRscPin&) = delete;
    ~QelRscPin() { Reset(); }

    QelRsc* GetPtr() const { return rsc_; }
    QelRsc* operator->() const { return rsc_; }
    explicit operator bool() const { return rsc_ != nullptr; }
    // Drops the pin and leaves it empty.
    void Reset() {
        if (!rsc_) return;
        if (counts_)
            DropCell();
        else
            rsc_->Release();
        rsc_ = nullptr;
        counts_ = nullptr;
    }

private:
    void DropCell() {
        if (QelPinCounts::ThisThreadCell() == cell_) {
            std::atomic<int32_t>& cell = counts_->cells_[size_t(cell_)];
            cell.store(cell.load(std::memory_order_relaxed) - 1, std::memory_order_release);
        } else {
            counts_->foreignDrops_.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    QelRsc* rsc_ = nullptr;
    // Null for a counted reference.
    QelPinCounts* counts_ = nullptr;
    int cell_ = -1;
};
