#pragma once
// The base of every game-data row. A row knows its table id, the length of its packed row,
// how to fill itself from a packed row (Import) and write itself back (Export), and how to
// register itself with its class handles; it carries its key and its link vector, the
// row's own link members in the order it collected them. A link member's position in the
// vector is the link index that the file's link records name.
//
// Two per-thread pointers serve loading: the last constructed row (each link member made
// after it is recorded as that row's) and the current row (the one the loader works on).
//
// Rows are allocated through TracedAlloc, whatever their size (record rows carry their
// links and packed fields in the same block). While a file loads, rows come instead from
// the store's row arena, a few large blocks that go with the store; deleting such a row
// runs its destructor and leaves the memory to the arena.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

class SfBDLink;

class SfBDRowArena {
public:
    SfBDRowArena() = default;
    ~SfBDRowArena();
    SfBDRowArena(const SfBDRowArena&) = delete;
    SfBDRowArena& operator=(const SfBDRowArena&) = delete;

    // 16-byte aligned memory that lives as long as the arena; throws std::bad_alloc.
    void* Allocate(size_t size);

    // The arena that rows made on this thread come from (null: the heap).
    static SfBDRowArena* Current();
    static void SetCurrent(SfBDRowArena* arena);

private:
    std::vector<void*> blocks_;
    uint8_t* next_ = nullptr;
    size_t left_ = 0;
    size_t nextBlock_ = 0;  // the size of the next block (0: the first)
};

class SfBDRow {
public:
    SfBDRow();
    virtual ~SfBDRow();
    SfBDRow(const SfBDRow&) = delete;
    SfBDRow& operator=(const SfBDRow&) = delete;

    static void* operator new(size_t size);
    static void* operator new(size_t size, void* place) noexcept { return place; }
    // Runs the row's destructor, then gives its memory back unless an arena holds it.
    static void operator delete(SfBDRow* row, std::destroying_delete_t) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}
    // Memory for a row: from the thread's current arena when there is one, else from the
    // tracked allocator; `inArena` says which. Throws std::bad_alloc.
    static void* AllocateRow(size_t size, bool* inArena);

    // Appends the row's link members to its link vector, in the order the file numbers them.
    virtual void CollectLinks() {}
    virtual uint16_t GetTableId() const = 0;
    // The length of the class's packed row (of the part before the text, for text rows).
    virtual uint32_t GetPackedSize() const = 0;
    // Sets the row's table id from GetTableId; 1.
    virtual int InitTableId();
    // 1 for every row.
    virtual int IsValidRow() const { return 1; }
    // Copies the packed fields into the row. `packed` holds at least GetPackedSize bytes (the
    // loader refuses shorter blocks); false when it does not.
    virtual bool Import(std::span<const uint8_t> packed) = 0;
    // Where a packed row of exactly its length may be written before Import is called with
    // that same span, which then copies nothing: the row keeps its packed row as it stands.
    // Empty when the row's import must pick its fields out of the bytes.
    virtual std::span<uint8_t> ImportTarget() { return {}; }
    virtual void SetKey(const uint16_t* key) { key_ = *key; }
    // Writes the packed row into `out` and stores its length; false, writing nothing, when
    // `out` is too short.
    virtual bool Export(std::span<uint8_t> out, uint32_t* length) const = 0;
    virtual void GetKey(uint16_t* key) const { *key = key_; }
    // Enters the row into its class's class handle and stores its table pointer.
    virtual int Register() { return 0; }
    // Enters the row into the class handles of its record base classes, nearest first.
    virtual void RegisterInBases() {}
    // 1 for the bare base; every record class answers 0.
    virtual int IsBareRow() const { return 1; }

    // The row's packed fields at their packed offsets (empty for a row without an image).
    // The getters read a field from it; a field that does not lie inside gives 0 or "".
    virtual std::span<const uint8_t> Packed() const { return {}; }
    uint8_t U8(uint32_t offset) const { return Get<uint8_t>(offset); }
    uint16_t U16(uint32_t offset) const { return Get<uint16_t>(offset); }
    uint32_t U32(uint32_t offset) const { return Get<uint32_t>(offset); }
    float F32(uint32_t offset) const { return Get<float>(offset); }
    double F64(uint32_t offset) const { return Get<double>(offset); }
    // The 8-bit text of a field of `size` bytes, up to its first zero.
    std::string_view TextField(uint32_t offset, uint32_t size) const;

    uint16_t TableId() const { return tableId_; }
    uint16_t Key() const { return key_; }
    uint32_t ProtoId() const { return uint32_t(tableId_) << 16 | key_; }

    // The link vector.
    uint32_t LinkCount() const { return linkCount_; }
    SfBDLink* Link(uint32_t index) const { return index < linkCount_ ? links_[index] : nullptr; }
    // Gives the link its index (the vector's current length) and appends it. A row holds at
    // most 255 links (index 0xff means none); a further link keeps index 0xff.
    static void AddLink(SfBDRow* row, SfBDLink* link);

    static SfBDRow* CurrentRow();
    static void SetCurrentRow(SfBDRow* row);
    static SfBDRow* LastConstructedRow();
    // Link member n of the current row; null when n is negative or beyond its links.
    static SfBDLink* GetLinkOfCurrentRow(int n);

protected:
    // Lets the link vector live in storage the row owns (record rows put it in their own
    // block); the vector grows into the heap only past `capacity`.
    void UseLinkStorage(SfBDLink** storage, uint32_t capacity);

    uint16_t tableId_ = 0;
    uint16_t key_ = 0;
    // Set by the factory that placed the row in an arena.
    bool inArena_ = false;

private:
    template <class T>
    T Get(uint32_t offset) const {
        T v{};
        const std::span<const uint8_t> packed = Packed();
        if (offset <= packed.size() && sizeof(T) <= packed.size() - offset) std::memcpy(&v, packed.data() + offset, sizeof(T));
        return v;
    }

    SfBDLink** links_ = nullptr;
    uint32_t linkCount_ = 0;
    uint32_t linkCapacity_ = 0;
    bool linksOnHeap_ = false;
};
