#include "engine/resource/QelRscPin.h"

namespace {

// One bit per cell handed to a live thread.
std::atomic<uint32_t> g_cellsTaken{0};

struct ThreadCell {
    // -2: not asked yet; -1: none was free.
    int cell = -2;
    ~ThreadCell() {
        // A later thread may take the cell over: its plain changes come after ours.
        if (cell >= 0) g_cellsTaken.fetch_and(~(1u << cell), std::memory_order_release);
    }
};

thread_local ThreadCell t_cell;

int TakeCell() {
    uint32_t taken = g_cellsTaken.load(std::memory_order_relaxed);
    for (;;) {
        int free = -1;
        for (int i = 0; i < QelPinCounts::kCells; ++i)
            if (!(taken & (1u << i))) {
                free = i;
                break;
            }
        if (free < 0) return -1;
        if (g_cellsTaken.compare_exchange_weak(taken, taken | (1u << free), std::memory_order_acquire,
                                               std::memory_order_relaxed))
            return free;
    }
}

}  // namespace

int QelPinCounts::ThisThreadCell() {
    ThreadCell& mine = t_cell;
    if (mine.cell == -2) mine.cell = TakeCell();
    return mine.cell;
}

bool QelPinCounts::Held() const {
    // Every count here only falls outside the lock, so the sum read is never below the
    // true one at the last read.
    int64_t held = -int64_t(foreignDrops_.load(std::memory_order_acquire));
    for (const std::atomic<int32_t>& cell : cells_) held += cell.load(std::memory_order_acquire);
    return held > 0;
}

QelRscPin::QelRscPin(QelRsc* rsc, QelPinCounts& counts) : rsc_(rsc) {
    if (!rsc_) return;
    cell_ = QelPinCounts::ThisThreadCell();
    if (cell_ < 0) {
        rsc_->AddRef();
        return;
    }
    counts_ = &counts;
    // Only this thread changes its cell, and only under the deleter's lock it grows.
    std::atomic<int32_t>& cell = counts.cells_[size_t(cell_)];
    cell.store(cell.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

QelRscPin::QelRscPin(QelRsc* rsc) : rsc_(rsc) {
    if (rsc_) rsc_->AddRef();
}

void QelRscPin::DropCell() {
    if (QelPinCounts::ThisThreadCell() == cell_) {
        std::atomic<int32_t>& cell = counts_->cells_[size_t(cell_)];
        cell.store(cell.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    } else {
        counts_->foreignDrops_.fetch_add(1, std::memory_order_acq_rel);
    }
}
