/*
 * Tests ByteReader on values written by ByteWriter, in both little- and big-endian order. It
 * checks that a read past the end puts the reader into a sticky failed state: later reads return
 * zero and Seek refuses. By contrast, the UpTo, BytesUpTo, BytesUpToKeep and Whole reads handle
 * short data without failing the reader. Counts are checked against the remaining bytes, and
 * offset reads and sub-readers must stay within their bounds.
 */
#include "common/io/ByteReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/io/ByteWriter.h"

namespace {

// The reader must read in the same order as the writer wrote. U32BE is the only big-endian field
// here.
TEST(ByteReader, ReadsLittleAndBigEndian) {
    ByteWriter w;
    w.U8(0x11);
    w.U16(0x2233);
    w.U32(0x44556677);
    w.U32BE(0x01020304);
    w.F32(1.5f);
    ByteReader r(w.Bytes().data(), w.Size());
    EXPECT_EQ(r.U8(), 0x11);
    EXPECT_EQ(r.U16(), 0x2233);
    EXPECT_EQ(r.U32(), 0x44556677u);
    EXPECT_EQ(r.U32BE(), 0x01020304u);
    EXPECT_EQ(r.F32(), 1.5f);
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteReader, ShortReadFailsAndStaysFailed) {
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader r(bytes, sizeof bytes);
    // Bytes 1 and 2 give the little-endian value 0x0201. The next U32 needs four bytes with only
    // one left, so it returns 0 and fails the reader.
    EXPECT_EQ(r.U16(), 0x0201);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0) << "sticky: even a byte that is there is not read";
    EXPECT_FALSE(r.Seek(0));
}

// Formats whose missing bytes count as zero: what is there is read, the rest is zero, and
// the reader goes on.
TEST(ByteReader, UpToReadsWhatIsLeftWithTheMissingBytesAsZero) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool read;
        uint32_t value;
        size_t offsetAfter;
    };
    // Bytes that are present fill the value from its low end, and missing high bytes become zero.
    // So {07, 06, 77} gives 0x00770607 and the offset moves only past the bytes read. Empty input
    // returns false and leaves the value untouched.
    const Case cases[] = {
        {{0x07, 0x06, 0x77, 0x19, 0xAA}, true, 0x19770607u, 4},
        {{0x07, 0x06, 0x77}, true, 0x00770607u, 3},
        {{0x07}, true, 0x00000007u, 1},
        {{}, false, 0xDEADBEEFu, 0},
    };
    for (const Case& c : cases) {
        ByteReader r(c.bytes.data(), c.bytes.size());
        uint32_t v = 0xDEADBEEFu;
        EXPECT_EQ(r.UpTo(v), c.read) << c.bytes.size();
        EXPECT_EQ(v, c.value) << c.bytes.size();
        EXPECT_EQ(r.Offset(), c.offsetAfter) << c.bytes.size();
        EXPECT_TRUE(r.Ok()) << c.bytes.size();
    }
    const uint8_t three[] = {1, 2, 3};
    ByteReader r(three, sizeof three);
    uint8_t out[5] = {9, 9, 9, 9, 9};
    // Returns the count actually copied and zero-fills the rest of the destination.
    EXPECT_EQ(r.BytesUpTo(out, sizeof out), 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 2, 3, 0, 0}));
    EXPECT_TRUE(r.AtEnd());
    // Forcing the failed state makes later UpTo calls read nothing and leave their target
    // unchanged.
    r.Fail();
    uint16_t after = 7;
    EXPECT_FALSE(r.UpTo(after)) << "a failed reader reads nothing";
    EXPECT_EQ(after, 7);
}

TEST(ByteReader, UpToKeepLeavesTheMissingBytesAsTheyWere) {
    const uint8_t three[] = {1, 2, 3};
    ByteReader r(three, sizeof three);
    uint8_t out[5] = {9, 9, 9, 9, 9};
    // Unlike BytesUpTo, the uncovered tail of out keeps its old bytes. At the end, a second call
    // copies nothing and returns 0.
    EXPECT_EQ(r.BytesUpToKeep(out, sizeof out), 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 2, 3, 9, 9}));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Ok()) << "a short read does not fail the reader";
    EXPECT_EQ(r.BytesUpToKeep(out, 2), 0u);
    EXPECT_EQ(out[0], 1);
}

TEST(ByteReader, AWholeValueOrTheOldOneAndTheRestOfTheRecordKeepsItsOwn) {
    const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0x9A};
    ByteReader r(bytes, sizeof bytes);
    uint16_t first = 0;
    uint32_t cut = 0xDEADBEEFu;
    uint8_t after = 7;
    EXPECT_TRUE(r.Whole(first));
    EXPECT_EQ(first, 0x1234);
    // The cut value keeps its old contents, but its bytes are consumed, so the reader is at the
    // end. The next field is not read from the leftover bytes.
    EXPECT_FALSE(r.Whole(cut)) << "three bytes of four";
    EXPECT_EQ(cut, 0xDEADBEEFu);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Whole(after)) << "the byte after the cut value is not read on its own";
    EXPECT_EQ(after, 7);
    EXPECT_TRUE(r.Ok());
}

TEST(ByteReader, CountsAreCheckedAgainstWhatRemains) {
    const uint8_t bytes[16] = {};
    struct Case {
        uint64_t count;
        size_t elem;
        bool fits;
    };
    // count times elem is compared against the 16 bytes remaining. 4x4 = 16 fits and 5x4 = 20 does
    // not. The all-ones count times 2 overflows 64 bits and must still be rejected. A failed check
    // also fails the reader.
    const Case cases[] = {{4, 4, true}, {5, 4, false}, {0xFFFFFFFFFFFFFFFFull, 2, false},
                          {0, 8, true}, {16, 1, true}, {17, 1, false}};
    for (const auto& c : cases) {
        ByteReader r(bytes, sizeof bytes);
        EXPECT_EQ(r.CheckCount(c.count, c.elem), c.fits) << c.count << "x" << c.elem;
        EXPECT_EQ(r.Ok(), c.fits);
    }
}

TEST(ByteReader, OffsetReadsAndSubReadersStayInside) {
    const uint8_t bytes[] = {1, 0, 0, 0, 2, 0, 0, 0};
    ByteReader r(bytes, sizeof bytes);
    // At reads at an absolute offset and leaves Offset alone. At offset 5 the value would need
    // bytes 5 to 8 of an 8-byte buffer, so it returns 0 and fails.
    EXPECT_EQ(r.At<uint32_t>(4), 2u);
    EXPECT_EQ(r.Offset(), 0u);
    EXPECT_EQ(r.At<uint32_t>(5), 0u);
    EXPECT_FALSE(r.Ok());

    ByteReader r2(bytes, sizeof bytes);
    // The sub-reader covers the next 4 bytes, and the parent moves past them, so r2.U32 then reads
    // 2. Overrunning the sub-reader fails only the sub-reader.
    ByteReader sub = r2.Sub(4);
    EXPECT_EQ(sub.U32(), 1u);
    sub.U8();
    EXPECT_FALSE(sub.Ok());
    EXPECT_TRUE(r2.Ok());
    EXPECT_EQ(r2.U32(), 2u);
    ByteReader r3(bytes, sizeof bytes);
    // Asking for more bytes than remain fails the parent.
    r3.Sub(9);
    EXPECT_FALSE(r3.Ok());
}

TEST(ByteReader, FixedTextFieldsEndAtZeroOrFieldEnd) {
    ByteWriter w;
    // Text shorter than the field ends at a zero unit. A field filled completely has no terminator
    // and is read to the end of the field.
    w.FixedU16(u"ab", 4);
    w.FixedU16(u"wxyz", 4);
    w.FixedString("name", 4);
    ByteReader r(w.Bytes().data(), w.Size());
    EXPECT_EQ(r.FixedU16(4), u"ab");
    EXPECT_EQ(r.FixedU16(4), u"wxyz");
    EXPECT_EQ(r.FixedString(4), "name");
    EXPECT_TRUE(r.AtEnd());
    // A one-unit field at the end of the data yields empty text and fails the reader.
    EXPECT_EQ(r.FixedU16(1), u"");
    EXPECT_FALSE(r.Ok());
}

}  // namespace
