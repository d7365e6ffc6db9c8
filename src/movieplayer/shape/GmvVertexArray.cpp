/*
 * Holds vertices in one of five fixed byte layouts and gives the shape code one virtual interface
 * for writing and reading any of them. GVertexFormat::Get pairs each layout id with its byte size
 * and a shared accessor object, and GmvVertexArray keeps a raw block from a memory heap sized to
 * capacity times that byte size. Every growth path goes through Realloc, which copies the live
 * vertices into a new block before freeing the old one. The layout id is what SendToRenderer
 * passes on.
 */
#include "movieplayer/shape/GmvVertexArray.h"

#include <cmath>
#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/render/GRenderBackend.h"

GVertexAccessor::~GVertexAccessor() = default;

namespace {

// Truncation toward zero keeping the low 16 bits; values beyond the int range (or not
// numbers) are held at the range's ends first, so the conversion stays defined.
int16_t To16(float v) {
    // A NaN compares unequal to itself, so NaN becomes 0 here instead of reaching the integer
    // conversion.
    if (!(v == v)) return 0;
    const double t = std::trunc(double(v));
    // For example 70000.7 truncates to 70000, whose low 16 bits are 4464, and +infinity is held at
    // 2147483647, whose low 16 bits read back as -1.
    const int64_t i = t > 2147483647.0 ? 2147483647 : t < -2147483648.0 ? -2147483648LL : int64_t(t);
    return int16_t(uint16_t(uint64_t(i) & 0xFFFF));
}

// Copying through memcpy lets fields sit at any byte offset in the block with no alignment rule.
template <class T>
T Load(const void* v, size_t at) {
    T x;
    std::memcpy(&x, static_cast<const uint8_t*>(v) + at, sizeof x);
    return x;
}
template <class T>
void Store(void* v, size_t at, T x) {
    std::memcpy(static_cast<uint8_t*>(v) + at, &x, sizeof x);
}

// Type 0's accessor writes nothing and reads zeros; the other accessors derive from it, so each
// one overrides only the fields its layout has.
class NoAccessor : public GVertexAccessor {
public:
    void SetVertex(void*, float, float, uint32_t) const override {}
    void SetXY(void*, float, float) const override {}
    void GetXY(const void*, float* x, float* y) const override { *x = *y = 0; }
    void SetColor(void*, uint32_t) const override {}
    void SetFactors(void*, uint32_t) const override {}
    uint32_t GetColor(const void*) const override { return 0; }
    uint32_t GetFactors(const void*) const override { return 0; }
};

class XY16Accessor : public NoAccessor {
public:
    // These layouts carry no colour, so SetVertex drops it.
    void SetVertex(void* v, float x, float y, uint32_t) const override { SetXY(v, x, y); }
    void SetXY(void* v, float x, float y) const override {
        Store(v, 0, To16(x));
        Store(v, 2, To16(y));
    }
    void GetXY(const void* v, float* x, float* y) const override {
        *x = float(Load<int16_t>(v, 0));
        *y = float(Load<int16_t>(v, 2));
    }
};

class XYFloatAccessor : public NoAccessor {
public:
    void SetVertex(void* v, float x, float y, uint32_t) const override { SetXY(v, x, y); }
    void SetXY(void* v, float x, float y) const override {
        Store(v, 0, x);
        Store(v, 4, y);
    }
    void GetXY(const void* v, float* x, float* y) const override {
        *x = Load<float>(v, 0);
        *y = Load<float>(v, 4);
    }
};

// The colour takes the four bytes after the two 16-bit coordinates.
class XY16ColorAccessor : public XY16Accessor {
public:
    void SetVertex(void* v, float x, float y, uint32_t color) const override {
        SetXY(v, x, y);
        SetColor(v, color);
    }
    void SetColor(void* v, uint32_t color) const override { Store(v, 4, color); }
    uint32_t GetColor(const void* v) const override { return Load<uint32_t>(v, 4); }
};

class XY16ColorFactorsAccessor : public XY16ColorAccessor {
public:
    // A full vertex write also zeroes the factors at byte 8, so a freshly added slot never keeps
    // stale factor bytes.
    void SetVertex(void* v, float x, float y, uint32_t color) const override {
        XY16ColorAccessor::SetVertex(v, x, y, color);
        SetFactors(v, 0);
    }
    void SetFactors(void* v, uint32_t f) const override { Store(v, 8, f); }
    uint32_t GetFactors(const void* v) const override { return Load<uint32_t>(v, 8); }
};

}  // namespace

// The table's index is the type id, and an id of 5 or more falls back to entry 0.
const GVertexFormat& GVertexFormat::Get(uint32_t type) {
    static const NoAccessor none;
    static const XY16Accessor xy16;
    static const XYFloatAccessor xyf;
    static const XY16ColorAccessor xyc;
    static const XY16ColorFactorsAccessor xycf;
    static const GVertexFormat formats[5] = {{0, 0, &none}, {1, 4, &xy16}, {2, 8, &xyf}, {3, 8, &xyc}, {4, 12, &xycf}};
    return formats[type < 5 ? type : 0];
}

// An explicit heap from Init wins; otherwise the heap owning this object, then the global heap.
GMemoryHeap* GmvVertexArray::Heap() const {
    if (heap_) return heap_;
    GMemoryHeap* h = GMemoryHeap::GetOwnerHeap(this);
    return h ? h : GMemoryHeap::GetGlobalHeap();
}

void GmvVertexArray::Init(GMemoryHeap* heap, uint32_t format, uint32_t capacity) {
    heap_ = heap;
    format_ = &GVertexFormat::Get(format);
    Resize(capacity);
}

// A smaller element size gives more elements: capacity 10 of type 1 (40 bytes) switched to type 4
// (12 bytes) becomes 40/12 = 3. Type 0 has size 0, so the capacity is then left as it was.
bool GmvVertexArray::SetFormat(uint32_t format) {
    if (count_) return false;
    const GVertexFormat& f = GVertexFormat::Get(format);
    if (f.Size) capacity_ = uint32_t(uint64_t(format_->Size) * capacity_ / f.Size);
    format_ = &f;
    return true;
}

// When allocation fails the old block, count and capacity are all kept. A zero n frees the block
// and leaves data null.
bool GmvVertexArray::Realloc(uint32_t n) {
    uint8_t* fresh = nullptr;
    if (n) {
        GMemoryHeap* heap = Heap();
        fresh = heap ? static_cast<uint8_t*>(heap->Alloc(size_t(n) * format_->Size)) : nullptr;
        if (!fresh) return false;
        const uint32_t keep = count_ < n ? count_ : n;
        if (keep && data_) std::memcpy(fresh, data_, size_t(keep) * format_->Size);
    }
    GMemoryHeap::FreeBlock(data_);
    data_ = fresh;
    capacity_ = n;
    return true;
}

// Growth reallocates only beyond the capacity, and shrinking keeps the block. When growth fails
// the count stays unchanged.
void GmvVertexArray::Resize(uint32_t n) {
    if (n == count_ || format_->Type == 0) return;
    if (n > capacity_ && n > count_ && !Realloc(n)) return;
    count_ = n;
}

// The target never drops below the count. Without exact, only growth happens: with capacity 32 and
// count 5, Reserve(8, false) does nothing, while Reserve(8, true) reallocates to 8 slots.
void GmvVertexArray::Reserve(uint32_t n, bool exact) {
    if (n == capacity_ || format_->Type == 0) return;
    if (n < count_) n = count_;
    if (capacity_ >= n && !(exact && capacity_ != n)) return;
    Realloc(n);
}

void GmvVertexArray::FreeVertices() {
    GMemoryHeap::FreeBlock(data_);
    data_ = nullptr;
    capacity_ = count_ = 0;
}

void* GmvVertexArray::AddVertex(const GVertexAccessor** accessor) {
    // A full array grows by 16 slots at a time.
    if (format_->Size && count_ == capacity_ && !Realloc(capacity_ + 16)) {
        *accessor = GVertexFormat::Get(0).Accessor;
        return nullptr;
    }
    if (!format_->Size) {
        *accessor = GVertexFormat::Get(0).Accessor;
        return nullptr;
    }
    *accessor = format_->Accessor;
    return At(count_++);
}

// The block is reallocated to exactly the combined count, then the other array's bytes are copied
// after the existing ones.
void GmvVertexArray::Append(const GmvVertexArray& other) {
    if (format_->Type == 0 || other.format_->Type != format_->Type || other.count_ == 0) return;
    const uint32_t at = count_;
    const uint32_t total = count_ + other.count_;
    if (total > capacity_ && !Realloc(total)) return;
    std::memcpy(data_ + size_t(at) * format_->Size, other.data_, size_t(other.count_) * format_->Size);
    count_ = total;
}

void GmvVertexArray::SendToRenderer(GRenderBackend* renderer, void* cacheSlot) const {
    renderer->SetVertexArray(data_, int(count_), int(format_->Type), cacheSlot);
}
