/*
 * Checks game-data rows built by SfBDRecord::Create from constant SfBDClass descriptions, the
 * arena memory behind rows, and SfBDCheckClass, which judges those descriptions. A row is made,
 * optionally has its links collected, is filled by Import from a packed byte span and written back
 * by Export. The tests trace which bytes survive that round trip, including gaps between fields
 * and bit fields that share a byte. Other tests follow class chains: base links come first, kind
 * tests are inherited, and a row registered through AddRow appears in the class handles of its
 * table and of its bases. Rows from Create are held by RowPtr and deleted through SfBDRow*.
 */
#include "common/gamedata/SfBDRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/gamedata/GbdTestTypes.h"
#include "common/gamedata/SfBDLink.h"

namespace {

using namespace gbdtest;

// Lets unique_ptr own the SfBDRow* that Create returns and delete it through the row's base type.
struct RowDeleter {
    void operator()(SfBDRow* row) const { delete row; }
};
using RowPtr = std::unique_ptr<SfBDRow, RowDeleter>;

// R picks the row type Create builds, such as SfBDTextRow for the text table; the new row's links
// are not collected.
template <class R = SfBDRecord>
RowPtr Make(const SfBDClass& cls) {
    return RowPtr(SfBDRecord::Create<R>(cls));
}

TEST(SfBDRecord, TableIdIsZeroUntilInitialised) {
    RowPtr row = Make(kB100);
    ASSERT_TRUE(row);
    // TableId is the row's own copy and stays 0 until InitTableId sets it, while GetTableId reads
    // the class's id at once.
    EXPECT_EQ(row->TableId(), 0);
    EXPECT_EQ(row->GetTableId(), 0xb100);
    EXPECT_EQ(row->InitTableId(), 1);
    EXPECT_EQ(row->TableId(), 0xb100);
    EXPECT_EQ(row->IsBareRow(), 0);
    EXPECT_EQ(row->IsValidRow(), 1);
    // Creating a row records it as the last constructed one.
    EXPECT_EQ(SfBDRow::LastConstructedRow(), row.get());
}

TEST(SfBDRecord, CollectedLinksAreNumberedInDeclarationOrder) {
    RowPtr row = Make(k9500);
    ASSERT_EQ(row->LinkCount(), 0u) << "nothing is collected before CollectLinks";
    row->CollectLinks();
    ASSERT_EQ(row->LinkCount(), 3u);
    // Indexes follow declaration order: the single to 0x9500, then the list, then the link to
    // 0x0600; an index past the count gives nullptr.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(row->Link(i)->LinkIndex(), i);
    EXPECT_EQ(row->Link(0)->TargetTableId(), 0x9500);
    EXPECT_NE(dynamic_cast<SfBDSingleLink*>(row->Link(0)), nullptr);
    EXPECT_NE(dynamic_cast<SfBDLinkList*>(row->Link(1)), nullptr);
    EXPECT_EQ(row->Link(2)->TargetTableId(), 0x0600);
    EXPECT_EQ(row->Link(3), nullptr);
}

TEST(SfBDRecord, BaseLinksComeFirst) {
    RowPtr row = Make(k060b);
    row->CollectLinks();
    ASSERT_EQ(row->LinkCount(), 3u);
    // The base's links take the first indexes, ahead of those declared by k060b itself.
    EXPECT_EQ(row->Link(0)->TargetTableId(), 0x0100);
    EXPECT_EQ(row->Link(1)->TargetTableId(), 0x1200);
    EXPECT_EQ(row->Link(2)->TargetTableId(), 0x2100);
}

// A class that collects only its base's links still builds its own members; they get no index.
inline constexpr SfBDLinkDecl k060dLinks[] = {SfBDListTo(0x1400, 22), SfBDSingleTo(0x0700)};
// collectLinksOf names the base, so the row collects only k0600's links, while the links this
// class declares are still built as members.
inline constexpr SfBDClass k060d{.tableId = 0x060d,
                                 .packedSize = 144,
                                 .base = &k0600,
                                 .links = k060dLinks,
                                 .collectLinksOf = &k0600};

TEST(SfBDRecord, AClassCanCollectOnlyItsBasesLinks) {
    auto* record = static_cast<SfBDRecord*>(SfBDRecord::Create(k060d));
    RowPtr row(record);
    row->CollectLinks();
    EXPECT_EQ(row->LinkCount(), 2u);
    // MemberCount counts every link member, collected or not: 25 here against 2 collected.
    EXPECT_EQ(record->MemberCount(), 25u);
    EXPECT_EQ(record->Member(2)->LinkIndex(), kSfBDNoLinkIndex);
    EXPECT_EQ(record->Member(24)->TargetTableId(), 0x0700);
    // Member 24, the single to 0x0700, is reached through SingleMember; ListMember gives nullptr
    // for a member of the other kind.
    EXPECT_NE(record->SingleMember(24), nullptr);
    EXPECT_EQ(record->ListMember(24), nullptr);
    // The shape totals the whole chain: 23 lists and 2 singles make the 25 link members, and depth
    // counts the one base.
    const SfBDClassShape shape = SfBDShapeOf(k060d);
    EXPECT_EQ(shape.linkMembers, 25u);
    EXPECT_EQ(shape.collectedLinks, 2u);
    EXPECT_EQ(shape.lists, 23u);
    EXPECT_EQ(shape.singles, 2u);
    EXPECT_EQ(shape.depth, 1u);
}

// Export writes the whole packed row; the bytes between fields come out as zeros, whatever
// the buffer held before.
TEST(SfBDRecord, ExportWritesTheFieldsAndZerosTheGaps) {
    // Bytes hold 1, 2, 3 and so on, so every offset can be recognised after the round trip; the
    // key reads 0x0201 from bytes 0 and 1.
    std::vector<uint8_t> packed(116);
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i + 1);
    RowPtr row = Make(kB100);
    ASSERT_TRUE(row->Import(packed));
    EXPECT_EQ(row->Key(), 0x0201);
    // 0xEE marks bytes that Export must leave alone.
    std::vector<uint8_t> out(200, 0xEE);
    uint32_t length = 0;
    ASSERT_TRUE(row->Export(out, &length));
    EXPECT_EQ(length, 116u);
    EXPECT_EQ(row->GetPackedSize(), 116u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0) << "bytes 2 and 3 belong to no field";
    EXPECT_EQ(out[3], 0);
    for (size_t i = 4; i < 116; ++i) EXPECT_EQ(out[i], packed[i]) << i;
    EXPECT_EQ(out[116], 0xEE) << "nothing beyond the packed row";
    // The image keeps the gap as zero.
    EXPECT_EQ(row->U16(2), 0);
    // Offsets 108 to 111 held 109 to 112, read little-endian.
    EXPECT_EQ(row->U32(108), uint32_t(109 | 110 << 8 | 111 << 16 | 112u << 24));
    // One byte short of the 116 packed bytes: Export and Import both refuse.
    std::vector<uint8_t> small(115);
    EXPECT_FALSE(row->Export(small, &length));
    EXPECT_FALSE(row->Import(std::span(packed).first(115))) << "a short packed row is refused";
}

TEST(SfBDRecord, FieldsOfEveryKind) {
    // All 'A', except a float at 148 and 0xFF at 156, where the field is a bit field.
    std::vector<uint8_t> packed(160, 'A');
    const float f = 1.25f;
    std::memcpy(packed.data() + 148, &f, 4);
    packed[156] = 0xFF;
    RowPtr row = Make(k060b);
    ASSERT_TRUE(row->Import(packed));
    // The text field covers offsets 2 to 41 and its last byte is kept as zero, which leaves 39
    // characters.
    EXPECT_EQ(row->TextField(2, 40), std::string(39, 'A')) << "the text ends inside its field";
    EXPECT_EQ(row->U8(41), 0);
    EXPECT_EQ(row->F32(148), 1.25f);
    // 0xFF masked by the field's bits gives 0x03.
    EXPECT_EQ(row->U8(156), 0x03) << "only the field's bits";
    EXPECT_EQ(row->U8(44), 0) << "offsets 44 to 47 belong to no field";
    // Four bytes from 158 run past the 160-byte row.
    EXPECT_EQ(row->U32(158), 0u) << "a field read past the packed row gives 0";
    EXPECT_EQ(row->TextField(150, 20), "");
    std::vector<uint8_t> out(160, 0xA4);
    uint32_t length = 0;
    ASSERT_TRUE(row->Export(out, &length));
    // Export merges the field into the byte it finds there: 0xA4 keeps its other bits and gains
    // 0x03, giving 0xA7.
    EXPECT_EQ(out[156], 0xA7) << "the other bits of the byte stay";
    EXPECT_EQ(out[41], 0);
}

// Two bit fields on one byte: the export keeps only the bits that neither claims.
inline constexpr SfBDField kSharedBitsFields[] = {SfBDBits(4, 0x01), SfBDBits(4, 0x04), SfBDU8(5)};
// Byte 4 carries both bit fields, masks 0x01 and 0x04, and byte 5 is a plain byte.
inline constexpr SfBDClass kSharedBits{.tableId = 0x0b00, .packedSize = 6, .fields = kSharedBitsFields};

TEST(SfBDRecord, BitFieldsSharingAByte) {
    // Key 1, two gap bytes of 0xEE, 0xFF on the shared byte, and 0x33 for the U8 field.
    const std::vector<uint8_t> packed = {1, 0, 0xEE, 0xEE, 0xFF, 0x33};
    RowPtr row = Make(kSharedBits);
    ASSERT_TRUE(row->Import(packed));
    // Of 0xFF only 0x01 | 0x04 is kept.
    EXPECT_EQ(row->U8(4), 0x05);
    std::vector<uint8_t> out(6, 0xA0);
    uint32_t length = 0;
    ASSERT_TRUE(row->Export(out, &length));
    // The gaps come out as zero, and byte 4 is 0xA0 with both masks set, which makes 0xA5.
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0, 0, 0xA5, 0x33}));
}

// Kind tests answer yes for the tests of the class and of its bases.
inline constexpr SfBDClass kKindBase{.tableId = 0x0c00, .packedSize = 2, .kindTests = SfBDKinds(3, 7)};
inline constexpr SfBDClass kKindDerived{
    .tableId = 0x0c01, .packedSize = 2, .base = &kKindBase, .kindTests = SfBDKinds(5)};

TEST(SfBDRecord, KindTestsComeFromTheClassChain) {
    // SfBDKinds sets one bit per kind number: 3 and 7 give 0x08 | 0x80.
    static_assert(SfBDKinds() == 0 && SfBDKinds(3, 7) == 0x88u);
    RowPtr derived = Make(kKindDerived);
    RowPtr base = Make(kKindBase);
    const auto& d = static_cast<const SfBDRecord&>(*derived);
    const auto& b = static_cast<const SfBDRecord&>(*base);
    // Numbers 0, 1, 4, 31, 32 and 200 are set by neither class and answer 0.
    for (uint32_t t : {0u, 1u, 3u, 4u, 5u, 7u, 31u, 32u, 200u}) {
        EXPECT_EQ(d.KindTest(t), t == 3 || t == 5 || t == 7 ? 1 : 0) << t;
        EXPECT_EQ(b.KindTest(t), t == 3 || t == 7 ? 1 : 0) << t;
    }
}

TEST(SfBDRecord, SetKeyCanBeEmpty) {
    RowPtr row = Make(k9500);
    const uint16_t key = 44;
    // Class 0x9500 takes no key from SetKey and stays at 0, while class 0x1200 stores it in its
    // first two bytes, where GetKey and U16(0) find it.
    row->SetKey(&key);
    EXPECT_EQ(row->Key(), 0);
    RowPtr other = Make(k1200);
    other->SetKey(&key);
    uint16_t got = 0;
    other->GetKey(&got);
    EXPECT_EQ(got, 44);
    EXPECT_EQ(other->U16(0), 44);
}

TEST(SfBDTextRow, KeepsAtMost1018TextBytes) {
    struct Case {
        size_t textBytes;
        bool terminated;
        size_t kept;
    };
    // Each case gives the text length, whether the writer ends it with a zero, and how much the
    // row keeps: never more than 1018 bytes.
    const Case cases[] = {{0, true, 0}, {5, true, 5}, {1018, true, 1018}, {1019, true, 1018},
                          {2000, true, 1018}, {1100, false, 1018}, {10, false, 10}};
    for (const Case& c : cases) {
        std::vector<uint8_t> packed = GbdTextRow(9, std::string(c.textBytes, 'x'), c.terminated);
        RowPtr row = Make<SfBDTextRow>(kSfBDText0100);
        ASSERT_TRUE(row->Import(packed));
        const auto& text = static_cast<SfBDTextRow&>(*row).Text();
        EXPECT_EQ(text.size(), c.kept) << c.textBytes;
        EXPECT_EQ(row->Key(), 9);
        // The packed part is only the two key bytes; the text is held outside it.
        EXPECT_EQ(row->GetPackedSize(), 2u);
        std::vector<uint8_t> out(4000, 0xEE);
        uint32_t length = 0;
        ASSERT_TRUE(row->Export(out, &length));
        // Export writes the key, the kept text and a zero: 1019 bytes of text keep 1018 and give 2
        // + 1018 + 1 = 1021.
        EXPECT_EQ(length, c.kept + 3) << c.textBytes;
        EXPECT_EQ(out[2 + c.kept], 0);
    }
}

TEST(SfBDClass, TheTestDescriptionsAreSound) {
    // Each registered test type must pass the checker, carry 1 in one, and agree with its class on
    // the table id.
    for (const SfBDTypeEntry& e : Types()) {
        std::string problem;
        EXPECT_TRUE(SfBDCheckClass(*e.cls, &problem)) << std::hex << e.tableId << ": " << problem;
        EXPECT_EQ(e.one, 1u);
        EXPECT_EQ(uint16_t(e.tableId), e.cls->tableId);
    }
    EXPECT_TRUE(SfBDCheckClass(k060d, nullptr));
    EXPECT_EQ(SfBDFindType(Types(), 0x0503)->cls, &k0503);
    EXPECT_EQ(SfBDFindType(Types(), 0x0600), nullptr) << "abstract classes have no entry";
}

TEST(SfBDClass, FaultyDescriptionsAreNamed) {
    // The U32 at 4 covers 4 to 7, so the U16 at 6 collides with it.
    static constexpr SfBDField overlap[] = {SfBDU32(4), SfBDU16(6)};
    // Bytes 10 to 13 reach past the 12-byte row.
    static constexpr SfBDField beyond[] = {SfBDU32(10)};
    // Offset 1 falls on the two key bytes.
    static constexpr SfBDField onKey[] = {SfBDU16(1)};
    // The masks on byte 4 are disjoint, but the bit field at 5 lies on the U8 at 5.
    static constexpr SfBDField bits[] = {SfBDBits(4, 0x01), SfBDBits(4, 0x02), SfBDBits(5, 0x03), SfBDU8(5)};
    // Offset 130 lies inside what the base k0600 lays out.
    static constexpr SfBDField baseOverlap[] = {SfBDU8(130)};
    static constexpr SfBDField sharedBits[] = {SfBDBits(4, 0x01), SfBDBits(4, 0x02)};
    struct Case {
        SfBDClass cls;
        bool sound;
    };
    // Cases 6 and 7 are rows too small for their base and for the key, case 8 collects the links
    // of a class outside its chain, and case 9 shares a byte between disjoint masks, which is
    // allowed.
    const Case cases[] = {
        {{.tableId = 1, .packedSize = 12, .fields = overlap}, false},
        {{.tableId = 2, .packedSize = 12, .fields = beyond}, false},
        {{.tableId = 3, .packedSize = 12, .fields = onKey}, false},
        {{.tableId = 4, .packedSize = 12, .fields = bits}, false},
        {{.tableId = 5, .packedSize = 144, .base = &k0600, .fields = baseOverlap}, false},
        {{.tableId = 6, .packedSize = 100, .base = &k0600}, false},
        {{.tableId = 7, .packedSize = 1}, false},
        {{.tableId = 8, .packedSize = 8, .collectLinksOf = &k0600}, false},
        {{.tableId = 9, .packedSize = 12, .fields = sharedBits}, true},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(SfBDCheckClass(c.cls, &problem), c.sound) << c.cls.tableId;
        // A problem text is written exactly when the class is refused.
        EXPECT_EQ(problem.empty(), c.sound) << c.cls.tableId;
    }
}

TEST(SfBDRecord, RegistrationFillsClassHandlesUpTheChain) {
    SfBaseCtrl store(true);
    // No handles exist before a table gets its first row.
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060b), nullptr);
    EXPECT_EQ(SfBaseCtrl::TablePointer(0x060b), nullptr);
    SfBDRow* item = AddRow(k060b, 5);
    ASSERT_NE(item, nullptr);
    SfBDRow* other = AddRow(k060c, 6);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(SfBaseCtrl::ClassHandle(0x060b), nullptr);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060b)->FindRow(5), item);
    // Key 6 is a 0x060c row, so only the base handle for 0x0600 finds both keys.
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060b)->FindRow(6), nullptr);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0600)->FindRow(5), item);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0600)->FindRow(6), other);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060c)->FindRow(5), nullptr);
    SfBDHandle* table = nullptr;
    // TablePointer gives the table handle that the registry holds for the id.
    ASSERT_EQ(SfBDRegistry::Find(0x060b, &table), 1);
    EXPECT_EQ(SfBaseCtrl::TablePointer(0x060b), table);
    // A class whose table has no rows has neither.
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0xb100), nullptr);
    EXPECT_EQ(SfBaseCtrl::TablePointer(0xb100), nullptr);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0700), nullptr);
}

// Two subclasses of one base with the same key, registered directly: each table keeps its
// row, the base's class handle the one registered first.
TEST(SfBDRecord, ABasesClassHandleKeepsTheFirstRowOfAKey) {
    SfBaseCtrl store(true);
    // Builds a row step by step: create it, collect its links, import a packed row for the key,
    // then set the table id, leaving AddRow to the test.
    auto make = [](const SfBDClass& cls, uint16_t key) {
        SfBDRow* row = SfBDRecord::Create(cls);
        row->CollectLinks();
        const std::vector<uint8_t> data = GbdPackedRow(cls, key);
        row->Import(data);
        row->InitTableId();
        return row;
    };
    SfBDRow* first = make(k060b, 8);
    SfBDRow* second = make(k060c, 8);
    ASSERT_EQ(SfBaseCtrl::AddRow(first), 1);
    ASSERT_EQ(SfBaseCtrl::AddRow(second), 1);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0600)->FindRow(8), first);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060c)->FindRow(8), second);
    EXPECT_EQ(GetBaseData(0x060c0008), second);
    SfBDRow* third = make(k060b, 8);
    // A second row with key 8 in table 0x060b is refused with 0, and the test still owns and
    // deletes it.
    EXPECT_EQ(SfBaseCtrl::AddRow(third), 0) << "a table refuses a key it holds";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x060b)->FindRow(8), first) << "a refused row enters no class handle";
    delete third;
}

}  // namespace

namespace {

// The row arena hands out aligned memory that no other allocation overlaps, whatever mix of
// sizes it is asked for: rows smaller than its first block, larger than it, and larger than
// a quarter of its largest block (which get blocks of their own).
TEST(SfBDRowArena, AlignedAndApartForEveryMixOfSizes) {
    // Sizes below and above the first block, a run of 3000 that forces new blocks, and sizes past
    // a mebibyte that get blocks of their own.
    const std::vector<size_t> sizeCases[] = {
        {16, 1, 15, 17, 7724},
        std::vector<size_t>(3000, 70),         // many small rows: the blocks grow
        {70000, 16, 200000, 3, (size_t(1) << 20) + 1, 48},  // beyond the first block, and own blocks
        {(size_t(1) << 20), (size_t(1) << 20) + 16, 5},
    };
    for (const std::vector<size_t>& sizes : sizeCases) {
        SfBDRowArena arena;
        std::vector<std::pair<uint8_t*, size_t>> got;
        for (size_t size : sizes) {
            auto* p = static_cast<uint8_t*>(arena.Allocate(size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
            std::memset(p, 0xA5, size);  // the whole size is usable (the sanitizers check it)
            got.emplace_back(p, size);
        }
        // Sorted by address, each allocation must end at or before the start of the next.
        std::sort(got.begin(), got.end());
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_LE(got[i - 1].first + got[i - 1].second, got[i].first) << "allocations overlap";
    }
}

}  // namespace
