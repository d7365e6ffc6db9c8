#include "common/gamedata/SfBDRow.h"

#include <algorithm>
#include <cstring>

#include "common/gamedata/SfBDFormat.h"
#include "common/gamedata/SfBDLink.h"
#include "common/memory/TracedAlloc.h"
#include "platform/memory/VirtualMemory.h"

namespace {

// Loading runs on one thread; keeping these per thread lets a tool or a test load on
// another thread without either seeing the other's rows.
thread_local SfBDRow* t_currentRow = nullptr;
thread_local SfBDRow* t_lastConstructedRow = nullptr;
thread_local SfBDRowArena* t_arena = nullptr;

// The arena's blocks start small and double up to the largest, so a small file (a test's,
// a tool's) takes little memory and a large one still comes in a few large blocks.
constexpr size_t kArenaFirstBlock = size_t(64) << 10;
constexpr size_t kArenaBlock = size_t(4) << 20;

}  // namespace

void* SfBDRow::operator new(size_t size) { return TracedAlloc(size, __FILE__, __LINE__); }

void SfBDRow::operator delete(void* p) noexcept { TracedFree(p); }

void SfBDRow::operator delete(SfBDRow* row, std::destroying_delete_t) noexcept {
    void* block = dynamic_cast<void*>(row);
    const bool inArena = row->inArena_;
    row->~SfBDRow();
    if (!inArena) TracedFree(block);
}

void* SfBDRow::AllocateRow(size_t size, bool* inArena) {
    *inArena = t_arena != nullptr;
    return t_arena ? t_arena->Allocate(size) : TracedAlloc(size, __FILE__, __LINE__);
}

SfBDRowArena::~SfBDRowArena() {
    for (void* block : blocks_) TracedFree(block);
}

void* SfBDRowArena::Allocate(size_t size) {
    size = (size + 15) & ~size_t(15);
    // A row larger than a quarter block gets a block of its own, so little is wasted.
    if (size > kArenaBlock / 4) {
        void* block = TracedAlloc(size, __FILE__, __LINE__);
        blocks_.push_back(block);
        return block;
    }
    if (size > left_) {
        if (nextBlock_ == 0) nextBlock_ = kArenaFirstBlock;
        const size_t blockSize = std::max(size, nextBlock_);
        void* block = TracedAlloc(blockSize, __FILE__, __LINE__);
        blocks_.push_back(block);
        // The block is filled row after row to its end: back it in one go rather than
        // taking a fault every page on the way.
        plat::PrefaultForWrite(block, blockSize);
        next_ = static_cast<uint8_t*>(block);
        left_ = blockSize;
        nextBlock_ = std::min(nextBlock_ * 2, kArenaBlock);
    }
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
}

SfBDRowArena* SfBDRowArena::Current() { return t_arena; }
void SfBDRowArena::SetCurrent(SfBDRowArena* arena) { t_arena = arena; }

SfBDRow::SfBDRow() { t_lastConstructedRow = this; }

SfBDRow::~SfBDRow() {
    if (linksOnHeap_) TracedFree(links_);
    // No per-thread pointer may outlive the row it names.
    if (t_lastConstructedRow == this) t_lastConstructedRow = nullptr;
    if (t_currentRow == this) t_currentRow = nullptr;
}

int SfBDRow::InitTableId() {
    tableId_ = GetTableId();
    return 1;
}

void SfBDRow::UseLinkStorage(SfBDLink** storage, uint32_t capacity) {
    if (linkCount_ != 0) return;
    if (linksOnHeap_) TracedFree(links_);
    links_ = storage;
    linkCapacity_ = capacity;
    linksOnHeap_ = false;
}

void SfBDRow::AddLink(SfBDRow* row, SfBDLink* link) {
    if (!row || !link) return;
    if (row->linkCount_ >= kSfBDNoLinkIndex) {
        link->SetLinkIndex(kSfBDNoLinkIndex);
        return;
    }
    if (row->linkCount_ == row->linkCapacity_) {
        const uint32_t capacity = row->linkCapacity_ ? row->linkCapacity_ * 2 : 4;
        auto* grown = static_cast<SfBDLink**>(TracedAlloc(capacity * sizeof(SfBDLink*), __FILE__, __LINE__));
        if (row->linkCount_) std::memcpy(grown, row->links_, row->linkCount_ * sizeof(SfBDLink*));
        if (row->linksOnHeap_) TracedFree(row->links_);
        row->links_ = grown;
        row->linkCapacity_ = capacity;
        row->linksOnHeap_ = true;
    }
    link->SetLinkIndex(uint8_t(row->linkCount_));
    row->links_[row->linkCount_++] = link;
}

std::string_view SfBDRow::TextField(uint32_t offset, uint32_t size) const {
    const std::span<const uint8_t> packed = Packed();
    if (offset > packed.size() || size > packed.size() - offset) return {};
    const char* text = reinterpret_cast<const char*>(packed.data() + offset);
    const void* zero = std::memchr(text, 0, size);
    return std::string_view(text, zero ? static_cast<const char*>(zero) - text : size);
}

SfBDRow* SfBDRow::CurrentRow() { return t_currentRow; }
void SfBDRow::SetCurrentRow(SfBDRow* row) { t_currentRow = row; }
SfBDRow* SfBDRow::LastConstructedRow() { return t_lastConstructedRow; }

SfBDLink* SfBDRow::GetLinkOfCurrentRow(int n) {
    if (!t_currentRow || n < 0) return nullptr;
    return t_currentRow->Link(uint32_t(n));
}
