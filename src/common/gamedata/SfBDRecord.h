#pragma once
// The generic record row, driven by its class description (SfBDClass.h).
//
// A record keeps its packed row as an image of the class's packed size: Import copies the
// bytes of every field of the class and its bases into it (the key from offsets 0 and 1),
// Export writes the image back whole, and the getters read fields at their packed
// offsets. Bytes that no field covers are zero in the image and in the output of Export;
// a byte that holds bit fields keeps the output's other bits.
//
// The row, its link members, its link vector and its image live in one block from the
// tracked allocator. Link members are made in declaration order, the outermost base's
// first, so the members that a class collects are the first ones; they are destroyed in
// reverse order.
//
// Registration enters the row into its class's class handle and stores its table pointer,
// then enters it into the class handle of each record base class, nearest first.
#include <cstdint>
#include <span>

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBDRow.h"
#include "common/memory/TracedAlloc.h"

class SfBDLink;
class SfBDLinkList;
class SfBDSingleLink;

// Where a record's parts lie in its block; the factory hands it to the constructor.
struct SfBDRecordStorage {
    SfBDLink** members = nullptr;
    SfBDLink** linkVector = nullptr;
    uint8_t* linkObjects = nullptr;
    uint8_t* image = nullptr;
    uint32_t collectedLinks = 0;  // how many of the members the row collects
    bool inArena = false;
    bool plainCover = false;  // the key and plain fields cover the whole packed row
};

class SfBDRecord : public SfBDRow {
public:
    // A new row of the class, as R (SfBDRecord or a class derived from it, constructible
    // from (const SfBDClass&, const SfBDRecordStorage&)); null when the memory is refused.
    template <class R = SfBDRecord>
    static SfBDRow* Create(const SfBDClass& cls);

    SfBDRecord(const SfBDClass& cls, const SfBDRecordStorage& storage);
    ~SfBDRecord() override;

    const SfBDClass& Class() const { return cls_; }

    void CollectLinks() override;
    uint16_t GetTableId() const override { return cls_.tableId; }
    uint32_t GetPackedSize() const override { return cls_.packedSize; }
    bool Import(std::span<const uint8_t> packed) override;
    std::span<uint8_t> ImportTarget() override;
    void SetKey(const uint16_t* key) override;
    bool Export(std::span<uint8_t> out, uint32_t* length) const override;
    int Register() override;
    void RegisterInBases() override;
    int IsBareRow() const override { return 0; }

    // Kind test number `test` of the row's family: 1 when the class or one of its bases
    // answers it with yes, else 0. Classes whose answer depends on the row override it.
    virtual int KindTest(uint32_t test) const;

    // The packed image (every field at its packed offset; uncovered bytes are zero).
    std::span<const uint8_t> Packed() const override { return {image_, cls_.packedSize}; }

    // Link members in construction order (which is the collection order for the ones collected).
    uint32_t MemberCount() const { return memberCount_; }
    SfBDLink* Member(uint32_t index) const { return index < memberCount_ ? members_[index] : nullptr; }
    SfBDLinkList* ListMember(uint32_t index) const;
    SfBDSingleLink* SingleMember(uint32_t index) const;

protected:
    // Import and Export of the class's own fields and of its bases', without the key.
    void ImportFields(std::span<const uint8_t> packed);
    void ExportFields(std::span<uint8_t> out) const;

private:
    static void* Allocate(const SfBDClass& cls, size_t objectSize, SfBDRecordStorage* storage);

    const SfBDClass& cls_;
    SfBDLink** members_;
    uint8_t* image_;
    uint32_t memberCount_ = 0;
    uint32_t collectedLinks_;
    bool plainCover_;
};

template <class R>
SfBDRow* SfBDRecord::Create(const SfBDClass& cls) {
    SfBDRecordStorage storage;
    void* block = Allocate(cls, sizeof(R), &storage);
    if (!block) return nullptr;
    try {
        R* row = new (block) R(cls, storage);
        row->inArena_ = storage.inArena;
        return row;
    } catch (const std::bad_alloc&) {
        if (!storage.inArena) TracedFree(block);
        return nullptr;
    }
}

// The registry entry of a described class: {table id, factory, 1, description}.
template <const SfBDClass& C, class R = SfBDRecord>
SfBDRow* SfBDMakeRow() {
    return SfBDRecord::Create<R>(C);
}
template <const SfBDClass& C, class R = SfBDRecord>
constexpr SfBDTypeEntry SfBDType() {
    return {C.tableId, &SfBDMakeRow<C, R>, 1, &C};
}
