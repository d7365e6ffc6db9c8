#include "engine/resource/QelRscPin.h"

namespace {

// One bit per cell handed to a live thread.
std::atomic<uint32_t> g_cellsTaken{0};

// Gives the thread's cell back when the thread ends. A later thread may take it over: its
// plain changes of the cell come after this thread's. What the ending thread still pins or
// drops after this counts as on a thread without a cell.
struct CellRelease {
    ~CellRelease() {
        const int cell = qel_pin::t_cell;
        qel_pin::t_cell = -1;
        if (cell >= 0) g_cellsTaken.fetch_and(~(1u << cell), std::memory_order_release);
    }
    bool armed = false;
};

thread_local CellRelease t_release;

}  // namespace

namespace qel_pin {

constinit thread_local int t_cell = -2;

int TakeCell() {
    uint32_t taken = g_cellsTaken.load(std::memory_order_relaxed);
    for (;;) {
        int free = -1;
        for (int i = 0; i < QelPinCounts::kCells; ++i)
            if (!(taken & (1u << i))) {
                free = i;
                break;
            }
        if (free < 0) return t_cell = -1;
        if (g_cellsTaken.compare_exchange_weak(taken, taken | (1u << free), std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
            // Touching the releaser registers its destructor for this thread.
            t_release.armed = true;
            return t_cell = free;
        }
    }
}

}  // namespace qel_pin

QelRscPin::QelRscPin(QelRsc* rsc) : rsc_(rsc) {
    if (rsc_) rsc_->AddRef();
}

bool QelPinCounts::Held() const {
    // Every count here only falls outside the lock, so the sum read is never below the
    // true one at the last read.
    int64_t held = -int64_t(foreignDrops_.load(std::memory_order_acquire));
    for (const std::atomic<int32_t>& cell : cells_) held += cell.load(std::memory_order_acquire);
    return held > 0;
}
