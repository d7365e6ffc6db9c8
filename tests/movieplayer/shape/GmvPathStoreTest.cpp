// Packed path records: the byte layouts the packer writes, the walkers that read them back,
// records across block boundaries and the element protocol of the path iterator.
#include "movieplayer/shape/GmvPathStore.h"

#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

using PathStore = kerneltest::KernelTest;

// The blocks, the list info that records where packed records start and how many there are, and
// the packer that writes into them; each test packs one or more paths into this trio.
struct Built {
    GmvLinkedBlockList blocks{8184};
    GmvPathListInfo info;
    GmvPathPacker packer;
};

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// Every element of the iterator, as (type, words) for easy comparison.
std::vector<GmvPathElement> PackedElements(const GmvPathListInfo& info, float scale = 1.0f) {
    std::vector<GmvPathElement> out;
    auto* it = new GmvPackedPathIterator(info, scale);
    GmvPathElement e;
    while (it->Next(&e) && out.size() < 10000) out.push_back(e);
    it->Release();
    return out;
}

TEST_F(PathStore, OneStraightEdgeIsTheTwelveByteShortForm) {
    Built b;
    b.packer.Fill1 = 1;
    b.packer.MoveTo(0, 0);
    b.packer.LineToAbs(20, 0);
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(b.info.FirstRecord) % 2, 0u);
    const std::vector<uint8_t> expected = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(b.info.FirstRecord, 12), expected);
    EXPECT_EQ(b.info.RecordCount, 1u);
    EXPECT_EQ(b.info.FirstOffset, GmvLinkedBlockList::kHeaderSize);
}

TEST_F(PathStore, FourEdgesStayShortAndAFifthSwitchesToTheLongFormWithTheCountInTheHeader) {
    Built b;
    b.packer.Fill0 = 2;
    b.packer.MoveTo(0, 0);
    b.packer.LineToRel(10, 0);
    b.packer.CurveToRel(5, 5, 5, 5);
    b.packer.LineToRel(0, 10);
    b.packer.LineToRel(-20, -20);
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    const uint8_t* r = b.info.FirstRecord;
    EXPECT_EQ(r[0], 0x01 | 3 << 1 | 1 << 4);  // 4 edges, the second a curve
    EXPECT_EQ(r[1], 2);

    b.packer.MoveTo(0, 0);
    // Five edges are more than the short form holds, so this path is packed in the long form.
    for (int i = 0; i < 5; ++i) b.packer.LineToRel(1, 1);
    const uint8_t* before = b.info.FirstRecord;
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    EXPECT_EQ(b.info.FirstRecord, before);
    // Short record: 4 header and style bytes + start + 3 straight + 1 curve = 4 + 4 + 12 + 8.
    const uint8_t* second = r + 28;
    EXPECT_EQ(second[0], 0x02 | 5 << 4);  // 1-byte styles, 16-bit coordinates, 5 edges
    GmvPathRecordWalker w;
    w.Init(b.info, 1.0f);
    // SkipRecord steps over the 28-byte short record to the long one.
    w.SkipRecord();
    ASSERT_EQ(w.GetRecord(), second);
    GmvPackedEdgeReader e;
    e.Init(w);
    EXPECT_EQ(e.GetEdgeCount(), 5u);
    int32_t d[4];
    for (int i = 0; i < 5; ++i) {
        // A straight edge reads as two raw values, its dx and dy.
        ASSERT_EQ(e.ReadEdgeRaw(d), 2u);
        EXPECT_EQ(d[0], 1);
        EXPECT_EQ(d[1], 1);
    }
}

TEST_F(PathStore, SixteenEdgesCountExplicitlyAndASeventeenthGetsASecondMaskWord) {
    for (int edges : {16, 17}) {
        Built b;
        b.packer.Fill0 = 1;
        b.packer.MoveTo(100, 200);
        for (int i = 0; i < 16; ++i) b.packer.LineToRel(2, 0);
        if (edges == 17) b.packer.CurveToRel(3, 4, 5, 6);
        ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
        const uint8_t* r = b.info.FirstRecord;
        // With sixteen edges the header's count bits stay zero, and the count is the first 16-bit
        // word after the styles.
        EXPECT_EQ(r[0], 0x02) << edges;  // count not in the header
        const uint8_t* c = r + 4;      // coordinates start right after the styles (even address)
        EXPECT_EQ(c[0] | c[1] << 8, edges);
        EXPECT_EQ(int16_t(c[2] | c[3] << 8), 100);
        EXPECT_EQ(int16_t(c[4] | c[5] << 8), 200);
        EXPECT_EQ(c[6] | c[7] << 8, 0);  // first mask: all straight
        if (edges == 17) {
            // After the count, the start x and y and the first mask come 16 straight edges of 4
            // bytes, 8 + 64 bytes in; the 17th edge opens a second mask word with bit 0 set for
            // its curve, followed by its control dx of 3.
            const uint8_t* mask2 = c + 8 + 16 * 4;
            EXPECT_EQ(mask2[0] | mask2[1] << 8, 1);
            EXPECT_EQ(int16_t(mask2[2] | mask2[3] << 8), 3);
        }
        const std::vector<GmvPathElement> el = PackedElements(b.info);
        // One start element, one per edge, then the end of the path and the end of the shape.
        ASSERT_EQ(el.size(), size_t(edges) + 3);
        EXPECT_EQ(el[0].Type, GmvPathElement::Kind_Start);
        // The 16th edge ends at 100 + 16 * 2 = 132.
        EXPECT_EQ(el[16].Ax, 132.0f);
        if (edges == 17) {
            EXPECT_EQ(el[17].Curve, 1);
            // The curve's control and anchor are each relative to the point before: control x 132
            // + 3 = 135, anchor x 135 + 5 = 140, anchor y 200 + 4 + 6 = 210.
            EXPECT_EQ(el[17].Cx, 135.0f);
            EXPECT_EQ(el[17].Ax, 140.0f);
            EXPECT_EQ(el[17].Ay, 210.0f);
        }
        EXPECT_EQ(el[el.size() - 2].Type, GmvPathElement::Kind_EndPath);
        EXPECT_EQ(el.back().Type, GmvPathElement::Kind_EndShape);
    }
}

TEST_F(PathStore, ASeventeenBitCoordinateKeepsLaterPathsAtThirtyTwoBitsUntilReset) {
    Built b;
    b.packer.Fill0 = 1;
    b.packer.MoveTo(0, 0);
    b.packer.LineToRel(40000, 0);  // 80000 needs 17 bits
    b.packer.LineToRel(0, 1);
    b.packer.LineToRel(-40000, -1);
    EXPECT_EQ(b.packer.GetBitWidth(), 17u);
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    EXPECT_EQ(b.info.FirstRecord[0] & 0x09, 0x08);  // long form, 32-bit coordinates

    b.packer.MoveTo(0, 0);
    b.packer.LineToRel(1, 1);
    // The packer keeps its bit width across paths, so this one-unit path is packed with 32-bit
    // coordinates too.
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));

    // Reset drops the kept bit width; Fill0 is set again before the next path.
    b.packer.Reset();
    b.packer.Fill0 = 1;
    b.packer.MoveTo(0, 0);
    b.packer.LineToRel(1, 1);
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    GmvPathRecordWalker w;
    w.Init(b.info, 1.0f);
    w.SkipRecord();
    EXPECT_EQ(w.GetRecord()[0] & 0x09, 0x08);  // still 32-bit
    w.SkipRecord();
    EXPECT_EQ(w.GetRecord()[0] & 0x01, 0x01);  // short again after the reset
    const std::vector<GmvPathElement> el = PackedElements(b.info);
    // Three paths of 3, 1 and 1 edges give 5 + 3 + 3 elements, plus one end of shape: 12.
    ASSERT_EQ(el.size(), 12u);
    EXPECT_EQ(el[1].Ax, 40000.0f);
    // The third edge returns to 40000 - 40000 = 0, read back from the 32-bit record.
    EXPECT_EQ(el[3].Ax, 0.0f);
}

TEST_F(PathStore, StyleIndicesPickTheStyleFieldSize) {
    struct Case {
        int32_t style;
        uint8_t code;
        size_t styleOffset;
    };
    // 255 still fits one byte, 256 needs two and 65536 needs four; the styles start at an offset
    // equal to their size, so 2- and 4-byte fields are aligned.
    for (const Case& c : {Case{255, 1, 1}, Case{256, 2, 2}, Case{65536, 3, 4}}) {
        Built b;
        b.packer.Line = c.style;
        b.packer.MoveTo(0, 0);
        // Five edges force the long form, whose header carries the style size code in bits 1 and
        // 2.
        for (int i = 0; i < 5; ++i) b.packer.LineToRel(1, 0);
        ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
        const uint8_t* r = b.info.FirstRecord;
        EXPECT_EQ((r[0] >> 1) & 3, c.code) << c.style;
        const size_t size = c.code == 1 ? 1 : c.code == 2 ? 2 : 4;
        uint32_t line = 0;
        // The line style is the third style field, after Fill0 and Fill1, read little-endian.
        for (size_t i = 0; i < size; ++i) line |= uint32_t(r[c.styleOffset + 2 * size + i]) << (8 * i);
        EXPECT_EQ(line, uint32_t(c.style));
        GmvPathRecordWalker w;
        w.Init(b.info, 1.0f);
        uint32_t f0, f1, ln;
        w.GetStyles(&f0, &f1, &ln);
        EXPECT_EQ(ln, uint32_t(c.style));
        EXPECT_EQ(f0 + f1, 0u);
    }
}

TEST_F(PathStore, ARecordThatDoesNotFitOpensABlockAndTheWalkerCrossesIt) {
    Built b;
    b.blocks.SetBlockSize(32);
    for (int k = 0; k < 3; ++k) {
        b.packer.Fill1 = 1;
        b.packer.MoveTo(k * 100, 0);
        b.packer.LineToRel(10, 0);
        b.packer.LineToRel(0, 10);
        b.packer.LineToRel(-10, 0);  // 4 + 4 + 12 = 20 bytes
        ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    }
    // Two 20-byte records do not fit in a 32-byte block, so each record opens a block of its own
    // and the first block holds exactly 20 bytes.
    EXPECT_EQ(b.blocks.GetBlockCount(), 3u);
    EXPECT_EQ(GmvLinkedBlockList::BlockLength(b.blocks.GetFirstBlock()), 20u);
    const std::vector<GmvPathElement> el = PackedElements(b.info);
    std::vector<float> starts;
    for (const GmvPathElement& e : el)
        if (e.Type == GmvPathElement::Kind_Start) starts.push_back(e.Cx);
    EXPECT_EQ(starts, (std::vector<float>{0, 100, 200}));
}

TEST_F(PathStore, GroupMarkersAreOneByteAndTheIteratorSkipsThem) {
    Built b;
    b.packer.Fill0 = 1;
    b.packer.MoveTo(0, 0);
    b.packer.LineToRel(5, 0);
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    // With GroupMarker set and no new edges, PackPath writes a marker record.
    b.packer.GroupMarker = 1;
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    b.packer.Fill0 = 2;
    b.packer.MoveTo(7, 7);
    b.packer.LineToRel(5, 0);
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));
    EXPECT_EQ(b.info.RecordCount, 3u);
    EXPECT_EQ(b.info.MarkerCount, 1u);
    const std::vector<GmvPathElement> el = PackedElements(b.info);
    std::vector<int32_t> types;
    for (const GmvPathElement& e : el) types.push_back(e.Type);
    // 0 is start, 3 edge, 2 end of path and 4 end of shape; the marker between the paths makes no
    // element, though it counts among the three records.
    EXPECT_EQ(types, (std::vector<int32_t>{0, 3, 2, 0, 3, 2, 4}));
    EXPECT_EQ(el[3].Fill0, 2);
    EXPECT_EQ(el[3].Cx, 7.0f);
}

TEST_F(PathStore, ClosePathAddsAnEdgeOnlyWhenTheEndIsOpenAndReadsBackScaled) {
    Built b;
    b.packer.Fill0 = 1;
    b.packer.MoveTo(20, 40);
    b.packer.LineToAbs(60, 40);
    b.packer.ClosePath();
    // ClosePath adds the edge back to (20, 40); a second call finds the path already closed and
    // adds none.
    EXPECT_EQ(b.packer.GetEdgeCount(), 2u);
    b.packer.ClosePath();
    EXPECT_EQ(b.packer.GetEdgeCount(), 2u);
    ASSERT_TRUE(b.packer.PackPath(&b.blocks, &b.info));

    GmvPathRecordWalker w;
    // A scale of 0.05 maps 20 to 1, 40 to 2 and 60 to 3.
    w.Init(b.info, 0.05f);
    GmvPackedEdgeReader r;
    r.Init(w);
    EXPECT_FLOAT_EQ(r.GetStartX(), 1.0f);
    GmvPathEdge e;
    r.ReadEdge(&e, true);  // a straight edge asked with a control point comes back as a curve
    EXPECT_TRUE(e.Curve);
    // The straight edge from x 20 to 60 becomes a curve whose control point is the midpoint, 40 *
    // 0.05 = 2.
    EXPECT_FLOAT_EQ(e.Cx, 2.0f);
    EXPECT_FLOAT_EQ(e.Ax, 3.0f);
    r.ReadEdge(&e, false);
    EXPECT_FALSE(e.Curve);
    // The closing edge ends at the start, 20 * 0.05 = 1.
    EXPECT_FLOAT_EQ(e.Ax, 1.0f);

    GmvFlattenedShape flat;
    GmvPathRecordWalker w2;
    w2.Init(b.info, 1.0f);
    w2.AddPathTo(&flat);
    ASSERT_EQ(flat.GetPathCount(), 1u);
    EXPECT_EQ(flat.GetPath(0).LeftStyle, 0);
    // Fill0 1 becomes left style 0 and the unset Fill1 becomes -1; Count is 3 for the start and
    // its two edges.
    EXPECT_EQ(flat.GetPath(0).RightStyle, -1);
    EXPECT_EQ(flat.GetPath(0).Count, 3);
    EXPECT_TRUE(w2.IsDone());
}

TEST_F(PathStore, AnEmptyListIteratesToTheEndOfShapeAtOnce) {
    GmvPathListInfo info;
    const std::vector<GmvPathElement> el = PackedElements(info);
    // A default list info has no records, so the iterator gives only the end-of-shape element.
    ASSERT_EQ(el.size(), 1u);
    EXPECT_EQ(el[0].Type, GmvPathElement::Kind_EndShape);
}

// Refuses every growth past the heap's limit.
class RefusingHandler : public GHeapLimitHandler {
public:
    bool OnLimitReached(GMemoryHeap*, size_t) override { return false; }
    void OnSegmentReleased(GMemoryHeap*, size_t) override {}
};

TEST_F(PathStore, AFailedBlockIsReportedAndLeavesOnlyWholeRecords) {
    RefusingHandler refuse;
    GMemoryHeap::HeapDesc desc;
    desc.OptionBits = GMemoryHeap::HeapOpt_FixedGrowStep;
    desc.GrowStep = 0x4000;
    desc.ReserveSize = 0;
    // A child heap limited to 0x4000 bytes whose growth is refused; the block list is placed in
    // memory taken from it.
    GMemoryHeap* tiny = Global()->CreateChildHeap("tiny", desc);
    ASSERT_NE(tiny, nullptr);
    tiny->SetLimit(0x4000);
    tiny->SetLimitHandler(&refuse);
    void* mem = tiny->Alloc(sizeof(GmvLinkedBlockList));
    ASSERT_NE(mem, nullptr);
    auto* blocks = new (mem) GmvLinkedBlockList(8184);
    GmvPathListInfo info;
    GmvPathPacker packer;
    loadtest::RecordingLog log;
    uint32_t packed = 0;
    bool failed = false;
    // Each path is 4 + 4 + 8 = 16 bytes, so 2000 of them, 32000 bytes, exceed the 0x4000 limit and
    // a pack is expected to fail; the loop stops at the first failure.
    for (int i = 0; i < 2000 && !failed; ++i) {
        packer.Fill0 = 1;
        packer.MoveTo(i, 0);
        packer.LineToRel(5, 5);
        packer.LineToRel(5, -5);
        if (packer.PackPath(blocks, &info, &log)) {
            ++packed;
        } else {
            failed = true;
        }
    }
    ASSERT_TRUE(failed);
    // A failed pack adds no record, and its one error message names the path's edge count.
    EXPECT_EQ(info.RecordCount, packed);
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(log.Has(LogKind_Error, "Error: GmvPathPacker - no memory for a path of 2 edges")) << log.All();
    // Every record that was counted reads back whole.
    uint32_t starts = 0;
    for (const GmvPathElement& e : PackedElements(info)) {
        if (e.Type == GmvPathElement::Kind_Start) {
            // Paths were started at x = i, so the k-th start read back must be at x = k.
            EXPECT_EQ(e.Cx, float(starts++));
        }
    }
    EXPECT_EQ(starts, packed);
    // The list was built with placement new, so it is destroyed by hand before its memory is
    // freed, and the local handler is detached before the heap is released.
    blocks->~GmvLinkedBlockList();
    GMemoryHeap::FreeBlock(mem);
    tiny->SetLimitHandler(nullptr);
    tiny->Release();
}

TEST_F(PathStore, ShrinkLastGivesBackOnlyTheLastAllocation) {
    GmvLinkedBlockList blocks(64);
    uint8_t* a = blocks.Alloc(10, 10);
    uint8_t* b = blocks.Alloc(20, 20);
    blocks.ShrinkLast(a, 10, 4);  // not the last: nothing
    uint8_t* c = blocks.Alloc(4, 4);
    // Shrinking a changed nothing, so the next allocation lands right after b's 20 bytes.
    EXPECT_EQ(c, b + 20);
    blocks.ShrinkLast(c, 4, 1);
    // Shrinking c from 4 bytes to 1 gives back 3, so the next byte is allocated at c + 1.
    EXPECT_EQ(blocks.Alloc(1, 1), c + 1);
}

}  // namespace
