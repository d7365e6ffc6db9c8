#pragma once
// Typed vertex storage for the renderer: five fixed layouts, each with an accessor that
// reads and writes one vertex from floats and colours, so that the shape code fills any
// layout through one interface. The layout ids are what the renderer receives.
//   0  no vertices
//   1  x, y signed 16-bit                          (4 bytes)
//   2  x, y float                                  (8 bytes)
//   3  x, y signed 16-bit, colour                  (8 bytes)
//   4  x, y signed 16-bit, colour, factors         (12 bytes)
#include <cstddef>
#include <cstdint>

class GMemoryHeap;
class GRenderBackend;

class GVertexAccessor {
public:
    virtual ~GVertexAccessor();
    virtual void SetVertex(void* v, float x, float y, uint32_t color) const = 0;
    virtual void SetXY(void* v, float x, float y) const = 0;
    virtual void GetXY(const void* v, float* x, float* y) const = 0;
    virtual void SetColor(void* v, uint32_t color) const = 0;
    virtual void SetFactors(void* v, uint32_t factors) const = 0;
    virtual uint32_t GetColor(const void* v) const = 0;
    virtual uint32_t GetFactors(const void* v) const = 0;
};

struct GVertexFormat {
    uint32_t Type;
    uint32_t Size;
    const GVertexAccessor* Accessor;

    // The record of a type; any other number gets type 0's.
    static const GVertexFormat& Get(uint32_t type);
};

class GmvVertexArray {
public:
    GmvVertexArray() : format_(&GVertexFormat::Get(0)) {}
    GmvVertexArray(const GmvVertexArray&) = delete;
    GmvVertexArray& operator=(const GmvVertexArray&) = delete;
    ~GmvVertexArray() { FreeVertices(); }

    // Heap null: the heap that owns the array object (or the global heap).
    void Init(GMemoryHeap* heap, uint32_t format, uint32_t capacity);
    // Only while empty: the capacity is converted so that the byte size is kept.
    bool SetFormat(uint32_t format);
    void Resize(uint32_t n);
    void Reserve(uint32_t n, bool exact);
    void Clear() {
        Resize(0);
        Reserve(0, true);
    }
    void FreeVertices();
    // The next vertex slot and its accessor; a null slot with type 0's accessor when the
    // array cannot grow or the format has no size.
    void* AddVertex(const GVertexAccessor** accessor);
    // Only between arrays of the same non-zero format.
    void Append(const GmvVertexArray& other);
    // Hands the vertices to the renderer with the caller's cache slot.
    void SendToRenderer(GRenderBackend* renderer, void* cacheSlot) const;

    uint32_t GetCount() const { return count_; }
    uint32_t GetCapacity() const { return capacity_; }
    const GVertexFormat& GetFormat() const { return *format_; }
    uint8_t* GetData() { return data_; }
    const uint8_t* GetData() const { return data_; }
    void* At(uint32_t i) { return data_ + size_t(i) * format_->Size; }
    const void* At(uint32_t i) const { return data_ + size_t(i) * format_->Size; }
    size_t MemoryUsed() const { return size_t(capacity_) * format_->Size; }

private:
    bool Realloc(uint32_t n);
    GMemoryHeap* Heap() const;

    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint8_t* data_ = nullptr;
    const GVertexFormat* format_;
    GMemoryHeap* heap_ = nullptr;
};
