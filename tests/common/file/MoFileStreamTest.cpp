/*
 * Tests the chunked file stream against files in a temporary folder, writing with one stream and
 * reading the bytes back with ByteReader or a second stream. A chunk is an 8-byte header, with a
 * 32-bit tag at its start and a 32-bit size at offset 4 that counts the header as well as the
 * body. BeginChunk reports where the header starts, and EndChunk takes that position back to patch
 * the size. Reading goes through PeekChunkHeader, ReadChunkHeader, SkipChunkData and SkipChunk.
 * The tests also pin how a closed stream, bad paths and bad modes answer.
 */
#include "common/file/MoFileStream.h"

#include <gtest/gtest.h>

#include "common/io/ByteReader.h"
#include "platform/fs/FsTestSupport.h"

namespace {

// Builds raw file bytes from a list, so 32-bit values appear low byte first, as in {'A', 0, 0, 0,
// 12, 0, 0, 0}.
std::string Bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(MoFileStream, EndChunkPatchesTheSizeWithItsHeaderAndReturnsToTheEnd) {
    fstest::TempDir dir;
    MoFileStream s;
    ASSERT_TRUE(s.Open(dir.Game(u"c.bin"), u"wb"));
    const std::string pad(100, 'p');
    ASSERT_EQ(s.Write(pad.data(), 1, pad.size()), 100u);
    int64_t start = -1;
    // The header goes at the current position, after the 100 padding bytes.
    ASSERT_TRUE(s.BeginChunk(0x54, start));
    EXPECT_EQ(start, 100);
    const std::string body(20, 'b');
    s.Write(body.data(), 1, body.size());
    ASSERT_TRUE(s.EndChunk(start));
    // The 8-byte header plus the 20-byte body, written from 100, leaves the end at 128, and
    // EndChunk must seek back there after patching.
    EXPECT_EQ(s.Tell(), 128);
    s.Close();
    const std::string file = dir.ReadFile("c.bin");
    ASSERT_EQ(file.size(), 128u);
    ByteReader r(file.data(), file.size());
    EXPECT_EQ(r.At<uint32_t>(100), 0x54u);
    // The stored size counts the header: 8 plus the 20-byte body gives 28.
    EXPECT_EQ(r.At<uint32_t>(104), 28u);
}

TEST(MoFileStream, NestedChunksEndBeforeTheirParent) {
    fstest::TempDir dir;
    MoFileStream s;
    ASSERT_TRUE(s.Open(dir.Game(u"n.bin"), u"wb"));
    int64_t outer, inner;
    s.BeginChunk(1, outer);
    s.BeginChunk(2, inner);
    const uint32_t value = 5;
    s.Write(&value, 4, 1);
    ASSERT_TRUE(s.EndChunk(inner));
    ASSERT_TRUE(s.EndChunk(outer));
    // Passing the current position as the start leaves no room for an 8-byte header before it, so
    // the size cannot be patched.
    EXPECT_FALSE(s.EndChunk(s.Tell())) << "a chunk cannot end before its header does";
    s.Close();
    const std::string file = dir.ReadFile("n.bin");
    ByteReader r(file.data(), file.size());
    // The outer header at 0 holds 8 for itself, 8 for the inner header and 4 for the value, which
    // gives 20.
    EXPECT_EQ(r.At<uint32_t>(4), 20u);
    // The inner header at 8 has its size at 12, holding 8 plus 4, which gives 12.
    EXPECT_EQ(r.At<uint32_t>(12), 12u);
}

TEST(MoFileStream, ReadsChunkHeadersAndSkipsWithinTheFile) {
    fstest::TempDir dir;
    // [A, 12, 4 bytes][B, 8][C, 7 (too small)]
    dir.MakeFile("k.bin", Bytes({'A', 0, 0, 0, 12, 0, 0, 0, 1, 2, 3, 4, 'B', 0, 0, 0, 8, 0, 0, 0, 'C', 0, 0, 0, 7,
                                 0, 0, 0}));
    MoFileStream s;
    ASSERT_TRUE(s.Open(dir.Game(u"k.bin"), u"rb"));
    MoChunkHeader h;
    ASSERT_TRUE(s.PeekChunkHeader(h));
    EXPECT_EQ(h.tag, uint32_t('A'));
    EXPECT_EQ(s.Tell(), 0) << "peeking returns to where it started";
    ASSERT_TRUE(s.ReadChunkHeader(h));
    // SkipChunkData takes the whole chunk size and, with the header already read, moves on by size
    // minus 8: here 4 bytes, from 8 to 12.
    ASSERT_TRUE(s.SkipChunkData(h.size)) << "the file stream skips the body as the mapped one does";
    EXPECT_EQ(s.Tell(), 12);
    ASSERT_TRUE(s.SkipChunk());
    EXPECT_EQ(s.Tell(), 20);
    // The header of C is still consumed, so the position moves from 20 to 28, but its size of 7 is
    // never used to step back.
    EXPECT_FALSE(s.SkipChunk()) << "a size below the header is never skipped backwards";
    EXPECT_EQ(s.Tell(), 28);
    EXPECT_FALSE(s.SkipChunk()) << "nothing left";
    EXPECT_EQ(s.Tell(), 28);
}

TEST(MoFileStream, ASkipPastTheEndOfTheFileIsRefused) {
    fstest::TempDir dir;
    dir.MakeFile("long.bin", Bytes({'A', 0, 0, 0, 200, 0, 0, 0, 1, 2}));
    MoFileStream s;
    ASSERT_TRUE(s.Open(dir.Game(u"long.bin"), u"rb"));
    EXPECT_FALSE(s.SkipChunk());
    // The header was read, so the position is 8 even though the 200-byte skip was refused.
    EXPECT_EQ(s.Tell(), 8);
}

TEST(MoFileStream, StringsRoundTripAndLongOnesAreCutButSkippedWhole) {
    fstest::TempDir dir;
    MoFileStream w;
    ASSERT_TRUE(w.Open(dir.Game(u"s.bin"), u"wb"));
    ASSERT_TRUE(w.WriteString(u"가나 abc"));
    ASSERT_TRUE(w.WriteString(MoString(5000, u'x')));
    ASSERT_TRUE(w.WriteString(u"after"));
    w.Close();
    MoFileStream r;
    ASSERT_TRUE(r.Open(dir.Game(u"s.bin"), u"rb"));
    EXPECT_EQ(r.ReadString(), u"가나 abc");
    // The reader stops storing at kMaxStringUnits but moves past all 5000 units, so the next
    // string still reads as "after".
    EXPECT_EQ(r.ReadString(), MoString(MoFileStream::kMaxStringUnits, u'x'));
    EXPECT_EQ(r.ReadString(), u"after");
    EXPECT_EQ(r.ReadString(), u"") << "the end of the file";
}

TEST(MoFileStream, ClosedStreamsAnswerHarmlessly) {
    fstest::TempDir dir;
    dir.MakeFile("x.bin", "abcd");
    MoFileStream s;
    ASSERT_TRUE(s.Open("/nonexistent-dir/x", "rb") == false);
    ASSERT_TRUE(s.Open(dir.Game(u"x.bin"), u"rb"));
    EXPECT_TRUE(s.IsOpen());
    s.Close();
    EXPECT_FALSE(s.IsOpen()) << "Close leaves the stream closed";
    char buf[4];
    MoChunkHeader h;
    int64_t start;
    EXPECT_EQ(s.Read(buf, 1, 4), 0u);
    EXPECT_EQ(s.Write(buf, 1, 4), 0u);
    EXPECT_EQ(s.Seek(0, 0), -1);
    EXPECT_EQ(s.Tell(), -1);
    EXPECT_FALSE(s.ReadChunkHeader(h));
    EXPECT_FALSE(s.SkipChunk());
    EXPECT_FALSE(s.BeginChunk(1, start));
    EXPECT_EQ(s.ReadString(), u"");
    EXPECT_FALSE(s.WriteString(u"x"));
}

TEST(MoFileStream, NarrowOpenTakesAnsiPathsAndRefusesStrangeModes) {
    fstest::TempDir dir;
    dir.MakeFile("n.bin", "1234");
    MoFileStream s;
    const std::string path = dir.NativeString("n.bin");
    ASSERT_TRUE(s.Open(path.c_str(), "rb"));
    uint32_t v = 0;
    EXPECT_EQ(s.Read(&v, 4, 1), 1u);
    // A failed Open on an open stream leaves it closed, not on its earlier file.
    EXPECT_FALSE(s.Open(dir.Game(u"n.bin"), u"r\u00e9"));
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.Open(nullptr, "rb"));
}

}  // namespace
