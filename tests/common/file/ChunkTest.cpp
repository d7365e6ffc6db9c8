#include "common/file/Chunk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// [outer 'O': u32 7, [inner 'I': u16 9]] [sibling 'S': empty]
std::vector<uint8_t> NestedImage() {
    ByteWriter w;
    ChunkWriter c(w);
    c.Begin(0x4f);
    w.U32(7);
    c.Begin(0x49);
    w.U16(9);
    c.End();
    c.End();
    c.Begin(0x53);
    c.End();
    return w.Take();
}

TEST(ChunkWriter, BackPatchesNestedSizesWithTheirHeaders) {
    ByteWriter w;
    ChunkWriter c(w);
    c.Begin(1);
    c.Begin(2);
    w.U32(0xdeadbeef);
    c.End();
    c.End();
    ByteReader r(w.Bytes().data(), w.Size());
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 20u) << "outer: its header, the inner header and 4 body bytes";
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(c.OpenCount(), 0u);
}

TEST(ChunkReader, WalksSiblingsAndNestedBodiesWithoutLeavingThem) {
    const std::vector<uint8_t> bytes = NestedImage();
    ChunkReader top(bytes.data(), bytes.size());
    Chunk outer;
    ASSERT_TRUE(top.Next(outer));
    EXPECT_EQ(outer.tag, 0x4fu);
    EXPECT_EQ(outer.size, 8u + 4 + 10);
    EXPECT_EQ(outer.body.U32(), 7u);
    ChunkReader inside(outer.body);
    Chunk inner;
    ASSERT_TRUE(inside.Next(inner));
    EXPECT_EQ(inner.body.U16(), 9u);
    EXPECT_FALSE(inside.Next(inner));
    EXPECT_TRUE(inside.AtEnd());
    inner.body.U8();
    EXPECT_FALSE(inner.body.Ok()) << "a body reader stops at the chunk's end";

    MoChunkHeader peeked;
    ASSERT_TRUE(top.Peek(peeked));
    EXPECT_EQ(peeked.tag, 0x53u);
    Chunk sibling;
    ASSERT_TRUE(top.Expect(0x53, sibling));
    EXPECT_EQ(sibling.offset, outer.size);
    EXPECT_EQ(sibling.body.Size(), 0u);
    EXPECT_TRUE(top.AtEnd());
    EXPECT_FALSE(top.Failed());
}

TEST(ChunkReader, RefusesSizesBelowTheHeaderOrBeyondTheParent) {
    struct Case {
        uint32_t size;
        size_t extraBytes;  // after the header
        bool ok;
    };
    const Case cases[] = {
        {8, 0, true},   {12, 4, true},  {0, 8, false},  {7, 8, false},
        {13, 4, false}, {0xFFFFFFFF, 16, false},
    };
    for (const auto& c : cases) {
        ByteWriter w;
        w.U32(0x1234);
        w.U32(c.size);
        w.Zeros(c.extraBytes);
        ChunkReader r(w.Bytes().data(), w.Size());
        Chunk chunk;
        EXPECT_EQ(r.Next(chunk), c.ok) << c.size;
        EXPECT_EQ(r.Failed(), !c.ok) << c.size;
        if (!c.ok) {
            EXPECT_FALSE(r.Error().empty());
            EXPECT_FALSE(r.Next(chunk)) << "a failed walk stays failed";
        }
    }
}

TEST(ChunkReader, ATruncatedHeaderIsAnErrorButTheEndIsNot) {
    for (size_t n = 1; n < 8; ++n) {
        const std::vector<uint8_t> bytes(n, 0x10);
        ChunkReader r(bytes.data(), bytes.size());
        Chunk c;
        EXPECT_FALSE(r.Next(c));
        EXPECT_TRUE(r.Failed()) << n;
    }
    ChunkReader empty(nullptr, 0);
    Chunk c;
    EXPECT_FALSE(empty.Next(c));
    EXPECT_FALSE(empty.Failed());
    EXPECT_TRUE(empty.AtEnd());
}

TEST(ChunkReader, ExpectNamesWhatIsMissingOrWrong) {
    const std::vector<uint8_t> bytes = NestedImage();
    ChunkReader wrong(bytes.data(), bytes.size());
    Chunk c;
    EXPECT_FALSE(wrong.Expect(0x53, c));
    EXPECT_NE(wrong.Error().find("0x00000053 was expected"), std::string::npos) << wrong.Error();

    ChunkReader missing(nullptr, 0);
    EXPECT_FALSE(missing.Expect(0x53, c));
    EXPECT_NE(missing.Error().find("missing"), std::string::npos) << missing.Error();
}

TEST(ChunkReader, ANestedWalkOverAFailedReaderFails) {
    ByteReader r(nullptr, 0);
    r.U8();
    ChunkReader nested(r);
    EXPECT_TRUE(nested.Failed());
}

TEST(ReadStringZ16, EndsAtTheZeroUnitOrTheEnd) {
    ByteWriter w;
    WriteStringZ16(w, u"ab");
    w.U16(u'c');
    w.U8(0x41);
    ByteReader r(w.Bytes().data(), w.Size());
    EXPECT_EQ(ReadStringZ16(r), u"ab");
    EXPECT_EQ(r.Offset(), 6u);
    EXPECT_EQ(ReadStringZ16(r), u"c");
    EXPECT_TRUE(r.AtEnd()) << "an odd last byte is dropped";
    EXPECT_TRUE(r.Ok());
}

}  // namespace
