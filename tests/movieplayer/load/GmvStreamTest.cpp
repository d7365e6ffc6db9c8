/*
 * Exercises GmvStream, the tag, bit-field and string reader, over in-memory files and memory
 * blocks built with the swf writer. Each test gets its stream through Over, which wraps the bytes
 * in a counted MemoryFile and builds a stream on that file's pointer. TearDown drops the stream
 * before the file, so the stream never outlives the file it reads. The tests cover the two tag
 * header forms, closing tags, the bit-packed matrix, rectangle and colour transform records,
 * strings, reads past the end that zero-fill and mark the stream truncated, buffering measured by
 * the file's seek and read counts, and refusal of tag headers whose lengths don't fit.
 */
#include "movieplayer/load/GmvStream.h"

#include <gtest/gtest.h>

#include "LoadTestSupport.h"
#include "swf/BitWriter.h"
#include "swf/Records.h"
#include "swf/Tags.h"

namespace {

using loadtest::LoadTest;
using loadtest::MemoryFile;
using loadtest::Own;

// Serializes tags with the swf writer and fails the running test if the writer reports an error;
// the bytes are returned either way so the caller can still look at them.
std::vector<uint8_t> TagBytes(const std::vector<swf::Tag>& tags) {
    std::vector<uint8_t> out;
    std::string error;
    swf::AppendTags(out, tags, error);
    EXPECT_EQ(error, "");
    return out;
}

class Stream : public LoadTest {
protected:
    // A stream over a file holding `bytes`.
    GmvStream& Over(std::vector<uint8_t> bytes) {
        // Each call replaces both the file and the stream, so a loop over cases starts every case
        // from a fresh stream at position 0.
        file = Own(new MemoryFile(std::move(bytes)));
        stream = std::make_unique<GmvStream>(file.Get(), nullptr, nullptr, nullptr);
        return *stream;
    }
    // The stream goes first because it was built on the file's pointer; both are gone before the
    // base teardown runs.
    void TearDown() override {
        stream.reset();
        file.Clear();
        LoadTest::TearDown();
    }
    GCountedRef<MemoryFile> file;
    std::unique_ptr<GmvStream> stream;
};

TEST_F(Stream, ShortAndLongTagHeaders) {
    // The first two bytes are a little-endian code 0x003F: type 0x3F >> 6 = 0 and length field
    // 0x3F, which means a 4-byte length follows (2). The body sits at 6..7. The next code 0x0040
    // gives type 1 and length 0, so the stream ends at 10.
    GmvStream& s = Over({0x3F, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0x40, 0x00});
    GmvTagDesc tag;
    EXPECT_EQ(s.OpenTag(&tag), 0u);  // code 0x003F: type 0 with the long length form
    EXPECT_EQ(tag.TagLength, 2);
    EXPECT_EQ(tag.TagOffset, 0);
    EXPECT_EQ(tag.TagDataOffset, 6);
    EXPECT_EQ(s.GetTagEndPosition(), 8);
    s.CloseTag();  // the body was never read: the stream skips it
    EXPECT_EQ(s.GetPosition(), 8);
    EXPECT_EQ(s.OpenTag(&tag), 1u);  // 0x0040: ShowFrame, length 0
    EXPECT_EQ(tag.TagLength, 0);
    s.CloseTag();
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_FALSE(s.HasFailed());
    EXPECT_FALSE(s.IsTruncated());
}

TEST_F(Stream, ASixtyThreeByteTagIsWrittenAndReadInTheLongForm) {
    std::vector<uint8_t> body(63);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i);
    // A length of 63 equals 0x3F, the marker for the long form, so the writer must use the 4-byte
    // length: 6 header bytes plus 63 body bytes.
    std::vector<uint8_t> bytes = TagBytes({swf::RawTag(12, body)});
    ASSERT_EQ(bytes.size(), 6u + 63u);
    // The low byte of the code is (12 << 6 | 0x3F) & 0xFF = 0x33F & 0xFF = 0x3F.
    EXPECT_EQ(bytes[0], uint8_t((12 << 6 | 0x3F) & 0xFF));
    GmvStream& s = Over(bytes);
    GmvTagDesc tag;
    EXPECT_EQ(s.OpenTag(&tag), 12u);
    EXPECT_EQ(tag.TagLength, 63);
    EXPECT_EQ(tag.TagDataOffset, 6);
    uint8_t copy[63];
    EXPECT_EQ(s.ReadToBuffer(copy, 63), 63);
    EXPECT_EQ(copy[62], 62);
    s.CloseTag();
    // The whole body was read, so closing moves nothing: 6 + 63 = 69.
    EXPECT_EQ(s.GetPosition(), 69);
}

struct MatrixCase {
    swf::Matrix written;
    float m[2][3];  // expected: scale x, skew from y, tx; skew from x, scale y, ty
};
const MatrixCase kMatrixCases[] = {
    // No scale, no rotation, translation width 0: the identity.
    {swf::Matrix{}, {{1, 0, 0}, {0, 1, 0}}},
    {swf::Matrix::Scale(0x18000, -0x8000, 100, -40), {{1.5f, 0, 100}, {0, -0.5f, -40}}},
    // The first rotate term is the skew from x (row 2, column 1), the second the skew from y.
    {[] {
         swf::Matrix m = swf::Matrix::Translate(7, 9);
         m.hasRotate = true;
         m.rotateSkew0 = 0x8000;
         // 0x8000 is 0.5 and lands in row 2, column 1; -0x4000 is -0.25 and lands in row 1, column
         // 2.
         m.rotateSkew1 = -0x4000;
         return m;
     }(),
     {{1, -0.25f, 7}, {0.5f, 1, 9}}},
    // Every field at the widest width.
    {[] {
         swf::Matrix m = swf::Matrix::Scale(0x20000, 0x10000, -1, 1);
         m.hasRotate = true;
         m.rotateSkew0 = 0x10000;
         m.rotateSkew1 = 0;
         // 31 is the largest width a 5-bit width field can hold. Here 0x20000 reads as 2, and
         // 0x10000 as 1 in both the y scale and the first rotate term.
         m.scaleBits = m.rotateBits = m.translateBits = 31;
         return m;
     }(),
     {{2, 0, -1}, {1, 1, 1}}},
};

TEST_F(Stream, MatricesAtSeveralWidths) {
    for (const MatrixCase& c : kMatrixCases) {
        swf::BitWriter w;
        swf::WriteMatrix(w, c.written);
        w.U8(0x5A);  // the next byte read starts after the record's last partial byte
        ASSERT_TRUE(w.Ok()) << w.Error();
        GmvStream& s = Over(w.Take());
        // Every entry starts at 9, so any entry the reader leaves unset shows up as a mismatch.
        GMatrix2D m(9, 9, 9, 9, 9, 9);
        s.ReadMatrix(&m);
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 3; ++col) EXPECT_EQ(m.M[r][col], c.m[r][col]) << r << "," << col;
        // Getting the marker byte back shows the reader consumed exactly the record's bits and
        // then realigned to the next byte.
        EXPECT_EQ(s.ReadU8(), 0x5A);
    }
}

struct RectCase {
    swf::Rect written;
    GRect<float> expected;
};
// The written rectangle runs x min, x max, y min, y max. The read one is left, top, right, bottom,
// so {-20, 300, 40, 500} becomes left -20, top 40, right 300, bottom 500. The fifth field of the
// third case forces a width of 31.
const RectCase kRectCases[] = {
    {swf::Rect{0, 0, 0, 0}, {0, 0, 0, 0}},  // field width 0: every value 0
    {swf::Rect{-20, 300, 40, 500}, {-20, 40, 300, 500}},
    {swf::Rect{1, 2, 3, 4, 31}, {1, 3, 2, 4}},
};

TEST_F(Stream, RectanglesAtSeveralWidths) {
    for (const RectCase& c : kRectCases) {
        swf::BitWriter w;
        swf::WriteRect(w, c.written);
        w.U8(0xC3);
        GmvStream& s = Over(w.Take());
        GRect<float> r{9, 9, 9, 9};
        s.ReadRect(&r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(s.ReadU8(), 0xC3);
    }
}

struct CxCase {
    swf::CxForm written;
    float m[4][2];  // per channel multiply, add
};
// Multiply terms are 8.8 fixed point: 128 → 0.5, 256 → 1, 512 → 2, 64 → 0.25. Add terms come back
// as written. In the third case the multiply values are written but hasMult is false, so every
// multiply reads 1. That case's width is 15.
const CxCase kCxCases[] = {
    {swf::CxForm{}, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},  // neither part: width 0
    {swf::CxForm{true, true, {128, 256, 512, 64}, {-255, 0, 10, 255}},
     {{0.5f, -255}, {1, 0}, {2, 10}, {0.25f, 255}}},
    {swf::CxForm{false, true, {256, 256, 256, 256}, {1, 2, 3, 4}, 15}, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
};

TEST_F(Stream, ColourTransformsWithAlphaAtSeveralWidths) {
    for (const CxCase& c : kCxCases) {
        swf::BitWriter w;
        // The true argument writes the four-channel form, matching ReadCxformRgba.
        swf::WriteCxForm(w, c.written, true);
        w.U8(0x11);
        GmvStream& s = Over(w.Take());
        GmvColorTransform cx;
        s.ReadCxformRgba(&cx);
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(cx.M[ch][0], c.m[ch][0]) << ch;
            EXPECT_EQ(cx.M[ch][1], c.m[ch][1]) << ch;
        }
        EXPECT_EQ(s.ReadU8(), 0x11);
    }
}

TEST_F(Stream, BitFieldsRunMostSignificantFirstAndAByteReadDropsTheRest) {
    // 0b10110111 gives 10110 from its top five bits. After the byte read, 0b11100000 gives 111 =
    // -1 as a signed 3-bit field, then 0 bits, then 0000, leaving its last 0 bit for the final
    // read.
    GmvStream& s = Over({0b10110111, 0x42, 0b11100000, 0xFF});
    EXPECT_EQ(s.ReadUInt(5), 0b10110u);
    EXPECT_EQ(s.ReadU8(), 0x42);  // the three bits left of the first byte are gone
    EXPECT_EQ(s.ReadSInt(3), -1);
    EXPECT_EQ(s.ReadUInt(0), 0u);
    EXPECT_EQ(s.ReadUInt(4), 0u);
    EXPECT_EQ(s.ReadUInt(8), 0x7Fu);  // the last 0 bit of one byte, then seven 1 bits of the next
}

TEST_F(Stream, StringForms) {
    // The first length byte 0 gives false and an empty string; then 3 'a' 'b' 'c'. The
    // NUL-terminated reads take "hi" and its NUL, then a lone NUL.
    GmvStream& s = Over({0x00, 0x03, 'a', 'b', 'c', 'h', 'i', 0x00, 0x00});
    GString text("junk");
    EXPECT_FALSE(s.ReadStringWithLength(&text));  // length 0
    EXPECT_TRUE(text.IsEmpty());
    ASSERT_TRUE(s.ReadStringWithLength(&text));
    EXPECT_STREQ(text.ToCStr(), "abc");
    EXPECT_TRUE(s.ReadString(&text));
    EXPECT_STREQ(text.ToCStr(), "hi");
    EXPECT_TRUE(s.ReadString(&text));  // a single NUL
    EXPECT_STREQ(text.ToCStr(), "");
    EXPECT_FALSE(s.IsTruncated());
}

TEST_F(Stream, FourBytesWhereOneRemainsGiveTheByteAndZerosAndMarkTheStreamTruncated) {
    GmvStream& s = Over({0x01, 0x02, 0xAB});
    // Values are little-endian: 0x01, 0x02 → 0x0201.
    EXPECT_EQ(s.ReadU16(), 0x0201);
    EXPECT_FALSE(s.IsTruncated());
    // Only 0xAB remains; the three missing high bytes read as zeros.
    EXPECT_EQ(s.ReadU32(), 0xABu);
    EXPECT_TRUE(s.IsTruncated());
    EXPECT_EQ(s.GetPosition(), 6);  // positions run on over the zeros

    const uint8_t block[] = {0x01, 0x02, 0xAB};
    // The same bytes read from a memory block truncate and advance the position in the same way.
    GmvStream memory(block, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(memory.ReadU16(), 0x0201);
    EXPECT_EQ(memory.ReadU32(), 0xABu);
    EXPECT_TRUE(memory.IsTruncated());
    EXPECT_EQ(memory.GetPosition(), 6);
    memory.SetPosition(1);  // back inside the block
    EXPECT_EQ(memory.ReadU8(), 0x02);
}

TEST_F(Stream, PositioningInsideTheBufferedWindowDoesNotTouchTheFile) {
    std::vector<uint8_t> bytes(2000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 5);
    GmvStream& s = Over(bytes);
    // With a 512-byte window, positions 300 and 301 lie inside it and cost no seek or read.
    // Position 1000 lies outside it and costs exactly one seek.
    EXPECT_EQ(s.ReadU8(), bytes[0]);  // fills 512 bytes
    const int seeks = file->seeks;
    const int reads = file->reads;
    s.SetPosition(300);
    EXPECT_EQ(s.ReadU8(), bytes[300]);
    s.SetPosition(301);  // the current position
    EXPECT_EQ(file->seeks, seeks);
    EXPECT_EQ(file->reads, reads);
    s.SetPosition(1000);
    EXPECT_EQ(file->seeks, seeks + 1);
    EXPECT_EQ(s.GetPosition(), 1000);
    EXPECT_EQ(s.ReadU8(), bytes[1000]);
    // The second byte is the high byte.
    EXPECT_EQ(s.ReadU16(), uint16_t(bytes[1001] | bytes[1002] << 8));

    // Another reader moves the file: the stream seeks even to where it stands.
    s.SyncFilePosition();
    // After syncing, the file stands at the stream's logical position: 1000 plus three bytes read
    // gives 1003.
    EXPECT_EQ(file->pos, 1003);
    file->pos = 10;
    // After this call, even a SetPosition to the stream's own position seeks the file, so the read
    // comes from 1003 and not from 10.
    s.SetFileMoved();
    s.SetPosition(1003);
    EXPECT_EQ(s.ReadU8(), bytes[1003]);
}

TEST_F(Stream, ReadToBufferTakesWhatIsBufferedThenReadsTheFileAndZeroFillsTheRest) {
    std::vector<uint8_t> bytes(700);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    GmvStream& s = Over(bytes);
    // Byte 0 is taken and the window holds bytes 0..511.
    s.ReadU8();
    std::vector<uint8_t> out(600, 0xEE);
    // 511 bytes come from the window and the remaining 89 from the file. out[599] is byte 600,
    // which stores as uint8_t 88.
    EXPECT_EQ(s.ReadToBuffer(out.data(), 600), 600);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[599], uint8_t(600));
    EXPECT_EQ(s.GetPosition(), 601);
    // Only bytes 601..699 remain, so 99 are copied. The other 101 are zeroed, yet the position
    // still advances by the full 200, to 801.
    EXPECT_EQ(s.ReadToBuffer(out.data(), 200), 99);
    EXPECT_EQ(s.GetPosition(), 801);
    EXPECT_EQ(out[98], uint8_t(699));
    EXPECT_EQ(out[99], 0);
    EXPECT_EQ(out[199], 0);
    EXPECT_TRUE(s.IsTruncated());
}

// What the stream refuses: the tag is not opened and the stream fails, naming the tag.
struct RefusalCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int opensBefore;  // tags that open before the refused one
    uint32_t refusedType;
    int32_t refusedOffset;
};

// In the third case the nested sprites carry no id or frame count, so the tags start at 0, 2 and
// 4. The third header is refused at offset 4 for its depth, not its length.
std::vector<RefusalCase> RefusalCases() {
    std::vector<RefusalCase> cases;
    {
        swf::Tag t = swf::RawTag(12, {1, 2, 3});
        t.forceLong = true;
        t.length = -5;
        // The forced long form lets a negative length be written into the 4-byte field.
        cases.push_back({"negative length", TagBytes({t}), 0, 12, 0});
    }
    {
        swf::Tag t = swf::RawTag(12, {1, 2, 3});
        t.length = 4;  // one byte more than the data holds
        // With a 2-byte header and 3 body bytes the data ends at 5, but the header claims an end
        // of 6.
        cases.push_back({"beyond the data", TagBytes({t}), 0, 12, 0});
    }
    {
        // An inner tag that ends after the sprite that holds it.
        swf::Tag inner = swf::RawTag(12, {1, 2});
        inner.length = 30;
        std::vector<uint8_t> body = {7, 0, 1, 0};
        std::vector<uint8_t> innerBytes = TagBytes({inner});
        body.insert(body.end(), innerBytes.begin(), innerBytes.end());
        // The sprite's 2-byte header plus its 4-byte id and frame count put the inner header at
        // offset 6. Its length of 30 runs past the sprite's end at 12.
        cases.push_back({"beyond the enclosing tag", TagBytes({swf::RawTag(39, body)}), 1, 12, 6});
    }
    {
        // A sprite inside a sprite: its own tags would be a third level.
        swf::Tag innermost = swf::RawTag(12, {9});
        swf::Tag middle = swf::RawTag(39, TagBytes({innermost}));
        swf::Tag outer = swf::RawTag(39, TagBytes({middle}));
        cases.push_back({"third level", TagBytes({outer}), 2, 12, 4});
    }
    return cases;
}

TEST_F(Stream, UntrustworthyTagHeadersAreRefusedAndTheFailureSticks) {
    for (const RefusalCase& c : RefusalCases()) {
        GmvStream& s = Over(c.bytes);
        // Limiting the data to the file size lets a tag that runs past the end of the data be
        // caught when it is opened.
        s.SetDataLimit(int32_t(c.bytes.size()));
        GmvTagDesc tag;
        for (int i = 0; i < c.opensBefore; ++i) {
            s.OpenTag(&tag);
            ASSERT_FALSE(s.HasFailed()) << c.name;
            // Only the beyond-the-enclosing-tag case opens a single sprite whose body starts with
            // an id and frame count; these four bytes must be read before the inner header.
            if (tag.TagType == 39 && i == 0 && c.opensBefore == 1) s.ReadU32();  // id and frame count
        }
        const int depth = s.GetTagDepth();
        EXPECT_EQ(s.OpenTag(&tag), c.refusedType) << c.name;
        EXPECT_TRUE(s.HasFailed()) << c.name;
        // The refused tag is not pushed, so the nesting depth is unchanged.
        EXPECT_EQ(s.GetTagDepth(), depth) << c.name;
        EXPECT_EQ(s.GetFailureTagType(), c.refusedType) << c.name;
        EXPECT_EQ(s.GetFailureTagOffset(), c.refusedOffset) << c.name;
        EXPECT_STRNE(s.GetFailureReason(), "") << c.name;
    }
}

TEST_F(Stream, ClosingATagMovesBackWhenItsLoaderReadTooFar) {
    // Each tag is a 2-byte short header plus 3 body bytes, so the second tag starts at 5 and the
    // first tag's body ends there.
    GmvStream& s = Over(TagBytes({swf::RawTag(9, {1, 2, 3}), swf::RawTag(9, {4, 5, 6}), swf::ShowFrameTag()}));
    s.OpenTag();
    // The reads run from 2 to 8, past the tag end at 5.
    s.ReadU32();
    s.ReadU16();  // three bytes into the next tag
    s.CloseTag();
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(s.OpenTag(), 9u);
    EXPECT_EQ(s.ReadU8(), 4);
    EXPECT_FALSE(s.IsTruncated());
}

TEST_F(Stream, DataBitReaderColourTransformWithoutAlphaAddsOneToAlphaWithHasAdd) {
    struct Case {
        bool hasAdd;
        float alphaAdd;
    };
    for (const Case c : {Case{true, 1.0f}, Case{false, 0.0f}}) {
        swf::BitWriter w;
        w.U8(0xEE);  // a byte-aligned field before the record
        swf::CxForm cx;
        cx.hasMult = true;
        cx.hasAdd = c.hasAdd;
        cx.mult[0] = 128;
        cx.add[2] = -3;
        swf::WriteCxForm(w, cx, false);
        const std::vector<uint8_t> bytes = w.Take();
        // The third argument, 1, matches the one byte written ahead of the record.
        GmvDataBitReader r(bytes.data(), bytes.size(), 1);
        GmvColorTransform out;
        r.ReadCxformRgb(&out);
        EXPECT_FALSE(r.HasFailed());
        EXPECT_EQ(out.M[0][0], 0.5f);
        // Without alpha in the record, the alpha multiply reads 1, and the alpha add reads 1 only
        // when the add part is present.
        EXPECT_EQ(out.M[3][0], 1.0f);
        EXPECT_EQ(out.M[2][1], c.hasAdd ? -3.0f : 0.0f);
        EXPECT_EQ(out.M[3][1], c.alphaAdd);
    }
}

TEST_F(Stream, DataBitReaderGivesZerosAndFailsPastItsSize) {
    swf::BitWriter w;
    swf::WriteMatrix(w, swf::Matrix::Scale(0x18000, 0x10000, 40, 60));
    std::vector<uint8_t> bytes = w.Take();
    {
        GmvDataBitReader r(bytes.data(), bytes.size());
        GMatrix2D m;
        r.ReadMatrix(&m);
        EXPECT_FALSE(r.HasFailed());
        EXPECT_EQ(m.M[0][0], 1.5f);
        EXPECT_EQ(m.M[1][2], 60.0f);
    }
    // Two bytes do not hold the whole matrix, so the reader fails. Later reads give 0, as the next
    // check shows.
    GmvDataBitReader shortReader(bytes.data(), 2);
    GMatrix2D m;
    shortReader.ReadMatrix(&m);
    EXPECT_TRUE(shortReader.HasFailed());
    EXPECT_EQ(shortReader.ReadUInt(32), 0u);
}

}  // namespace
