#pragma once
// Declarative descriptions of the record classes, and the registry of record types.
//
// A record class is described once by an SfBDClass: its table id, its packed size, its
// record base class, the fields its packed row adds after its base's, and the link
// members it adds after its base's. The generic record row (SfBDRecord) reads a
// description to import, export, build and collect its links and register itself; the
// game-data writer of the tools reads the same descriptions to lay out rows. Adding a
// record type is adding its description and one line to the registry:
//
//     constexpr SfBDField kB100Fields[] = {SfBDU32(4, 2), SfBDBytes(12, 96), SfBDU32(108, 2)};
//     constexpr SfBDClass kB100{.tableId = 0xb100, .packedSize = 116, .fields = kB100Fields};
//     ... SfBDType<kB100>() in the registry's table
//
// Abstract record bases (0x0600, 0x0700...) are described the same way and named as
// `base`, but stand in no registry entry, so the loader never makes them. Kind tests that
// answer a constant are described too (`kindTests`). A class with behaviour beyond that
// (computed kind tests, text) derives a C++ class from SfBDRecord and names it in
// SfBDType<kClass, TheClass>().
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class SfBDRow;

enum class SfBDFieldKind : uint8_t {
    kU8,
    kU16,
    kU32,
    kF32,
    kF64,
    kBytes,  // an opaque block of `count` bytes, moved whole
    kText,   // 8-bit text of at most `count` bytes with its zero; the import ends it in the field
    kBits,   // one byte of which only the bits of `mask` belong to the field
};

struct SfBDField {
    uint32_t offset = 0;
    SfBDFieldKind kind = SfBDFieldKind::kBytes;
    uint32_t count = 1;  // elements for the number kinds, bytes for kBytes and kText
    uint8_t mask = 0xFF;

    constexpr uint32_t Width() const {
        switch (kind) {
            case SfBDFieldKind::kU8:
            case SfBDFieldKind::kBits:
                return 1;
            case SfBDFieldKind::kU16:
                return 2;
            case SfBDFieldKind::kU32:
            case SfBDFieldKind::kF32:
                return 4;
            case SfBDFieldKind::kF64:
                return 8;
            case SfBDFieldKind::kBytes:
            case SfBDFieldKind::kText:
                return 1;
        }
        return 1;
    }
    // The bytes the field covers.
    constexpr uint32_t Size() const { return kind == SfBDFieldKind::kBits ? 1 : Width() * count; }
};

constexpr SfBDField SfBDU8(uint32_t offset, uint32_t count = 1) { return {offset, SfBDFieldKind::kU8, count}; }
constexpr SfBDField SfBDU16(uint32_t offset, uint32_t count = 1) { return {offset, SfBDFieldKind::kU16, count}; }
constexpr SfBDField SfBDU32(uint32_t offset, uint32_t count = 1) { return {offset, SfBDFieldKind::kU32, count}; }
constexpr SfBDField SfBDF32(uint32_t offset, uint32_t count = 1) { return {offset, SfBDFieldKind::kF32, count}; }
constexpr SfBDField SfBDF64(uint32_t offset, uint32_t count = 1) { return {offset, SfBDFieldKind::kF64, count}; }
constexpr SfBDField SfBDBytes(uint32_t offset, uint32_t size) { return {offset, SfBDFieldKind::kBytes, size}; }
constexpr SfBDField SfBDText(uint32_t offset, uint32_t size) { return {offset, SfBDFieldKind::kText, size}; }
constexpr SfBDField SfBDBits(uint32_t offset, uint8_t mask) { return {offset, SfBDFieldKind::kBits, 1, mask}; }

enum class SfBDLinkKind : uint8_t { kList, kSingle };

// One link member, or `count` consecutive members of one kind and target (an array of
// link lists).
struct SfBDLinkDecl {
    SfBDLinkKind kind = SfBDLinkKind::kList;
    uint16_t target = 0;  // only the high byte (the group) takes part in the lookup
    uint8_t count = 1;
    const char* name = nullptr;  // for members that game code names
};

constexpr SfBDLinkDecl SfBDListTo(uint16_t target, uint8_t count = 1, const char* name = nullptr) {
    return {SfBDLinkKind::kList, target, count, name};
}
constexpr SfBDLinkDecl SfBDSingleTo(uint16_t target, const char* name = nullptr) {
    return {SfBDLinkKind::kSingle, target, 1, name};
}

struct SfBDClass {
    uint16_t tableId = 0;
    // The whole packed row (the base's part included); for text rows the part before the text.
    uint32_t packedSize = 2;
    // The record base class, or null for a class directly below SfBDRow.
    const SfBDClass* base = nullptr;
    // The fields this class adds to its base's (the key at offset 0 is every row's).
    std::span<const SfBDField> fields = {};
    // The link members this class adds after its base's, in declaration order.
    std::span<const SfBDLinkDecl> links = {};
    // The label by which the game names the table or family ("TABLE_ITEM_BASE_DATA"), if any.
    const char* name = nullptr;
    // SetKey does nothing for rows of this class.
    bool setKeyEmpty = false;
    // The class whose link collection the row uses: null for its own. A class that uses an
    // ancestor's collects only that ancestor's links; the rest are built and get no index.
    const SfBDClass* collectLinksOf = nullptr;
    // The kind tests this class answers with yes, bit n for test n (SfBDKinds). A row
    // answers yes to the tests of its class and of all its bases.
    uint32_t kindTests = 0;
};

// The bits of `kindTests` for the tests numbered.
template <class... T>
constexpr uint32_t SfBDKinds(T... tests) {
    return ((uint32_t(1) << uint32_t(tests)) | ... | 0u);
}

// The members a row of the class carries, bases included, and how many of them it collects.
struct SfBDClassShape {
    uint32_t linkMembers = 0;
    uint32_t collectedLinks = 0;
    uint32_t lists = 0;
    uint32_t singles = 0;
    uint32_t depth = 0;  // record base classes above it
};
SfBDClassShape SfBDShapeOf(const SfBDClass& cls);
// The link members a row of the class collects, one per link index (arrays expanded).
std::vector<SfBDLinkDecl> SfBDCollectedLinks(const SfBDClass& cls);

// Checks a description: fields inside the packed row, after the key, not overlapping each
// other or the base's; a packed row at least as long as the base's; at most 254 collected
// links; collectLinksOf naming the class or one of its bases. False with the reason.
bool SfBDCheckClass(const SfBDClass& cls, std::string* problem);

// A registry entry {table id, factory, 1}, with the description the factory builds from.
using SfBDFactory = SfBDRow* (*)();
struct SfBDTypeEntry {
    uint32_t tableId = 0;
    SfBDFactory factory = nullptr;
    uint32_t one = 1;  // 1 in every entry; never read
    const SfBDClass* cls = nullptr;
};

// The program's registry of record types, in registry order (the registry index is the
// position). The loader expects exactly one section for each.
std::span<const SfBDTypeEntry> SfBDTypeTable();
// The entry of a table id in a registry, or null.
const SfBDTypeEntry* SfBDFindType(std::span<const SfBDTypeEntry> types, uint16_t tableId);
