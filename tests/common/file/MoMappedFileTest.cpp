/*
 * Tests the memory-mapped reader over three sources: a buffer the test owns (BufferReader), a
 * mapped range of a file, and a copy of a file. Each exposes a window given by GetData and
 * GetSize, and Seek, Read, the string and line readers and the chunk calls all stay inside it. A
 * plain mapping refuses writes and logs the refusal. A copy can be written up to the window's end.
 * Closing hands a pooled copy back to MoStreamUtil and runs the close callback once, so the pool
 * tests switch pooling on and reset it afterwards.
 */
#include "common/file/MoMappedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/file/MoStreamUtil.h"
#include "common/file/LogCapture.h"
#include "platform/fs/FsTestSupport.h"

namespace {

// Encodes each UTF-16 unit as two bytes, low byte first, so test data can be built from string
// literals.
std::string Utf16Le(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += char(c & 0xff);
        out += char(c >> 8);
    }
    return out;
}

// A reader over a writable copy of `bytes`, owned by the test.
struct BufferReader {
    // storage is declared first, so it exists before OpenBuffer points the reader at its bytes and
    // is destroyed only after the reader.
    explicit BufferReader(std::string bytes) : storage(std::move(bytes)) {
        reader.OpenBuffer(reinterpret_cast<uint8_t*>(storage.data()), uint32_t(storage.size()), false);
    }
    std::string storage;
    MoMappedFile reader;
};

TEST(MoMappedFile, SeekCountsFromEachOriginAndRefusesToLeaveTheWindow) {
    struct Case {
        uint32_t from;
        int64_t offset;
        int origin;
        int result;
        uint32_t to;
    };
    // Fields are the start position, offset, origin, expected result and expected position. Origin
    // 0 counts from the start, 1 from the current position and 2 backwards from the end, so 10
    // from the end of 100 bytes lands on 90. A failed seek returns -1 and leaves the position
    // unchanged, as in 5 plus 101 staying at 5. Origin 3 is refused. Reaching exactly the end,
    // 100, is allowed.
    const Case cases[] = {
        {0, 10, 2, 0, 90},   {0, 0, 2, 0, 100},  {0, 100, 2, 0, 0},  {5, 101, 0, -1, 5},
        {50, 50, 1, 0, 100}, {50, 51, 1, -1, 50}, {3, -5, 1, -1, 3}, {3, -3, 1, 0, 0},
        {7, -1, 2, -1, 7},   {7, 1, 3, -1, 7},   {7, 100, 0, 0, 100},
    };
    BufferReader b(std::string(100, 'x'));
    for (const auto& c : cases) {
        ASSERT_EQ(b.reader.Seek(c.from, 0), 0);
        EXPECT_EQ(b.reader.Seek(c.offset, c.origin), c.result) << c.offset << " from origin " << c.origin;
        EXPECT_EQ(b.reader.Tell(), int64_t(c.to)) << c.offset << " from origin " << c.origin;
    }
}

TEST(MoMappedFile, ReadCountsBytesAndClipsAtTheEnd) {
    BufferReader b(std::string(9, 'r'));
    b.reader.Seek(4, 0);
    char out[12] = {};
    // The count returned is in bytes, not elements: 3 elements of 4 bytes asked, with 5 bytes left
    // from position 4 of 9.
    EXPECT_EQ(b.reader.Read(out, 4, 3), 5u) << "3 elements of 4 bytes with 5 left";
    EXPECT_EQ(b.reader.Read(out, 4, 3), 0u);
    // At the end of the window even a count of SIZE_MAX reads nothing.
    EXPECT_EQ(b.reader.Read(out, 1, SIZE_MAX), 0u);
}

TEST(MoMappedFile, StringsEndAtTheirZeroOrAtTheEndOfTheWindow) {
    // The window is "ab", a zero unit, and then "cde" with no zero after it.
    BufferReader b(Utf16Le(u"ab") + std::string(2, '\0') + Utf16Le(u"cde"));
    EXPECT_EQ(b.reader.ReadString(), u"ab");
    EXPECT_EQ(b.reader.ReadString(), u"cde") << "the window ends inside the string";
    EXPECT_EQ(b.reader.GetPosition(), b.reader.GetSize());
    EXPECT_EQ(b.reader.ReadString(), u"");

    BufferReader odd(Utf16Le(u"xy") + "z");
    EXPECT_EQ(odd.reader.ReadString(), u"xy");
    // The 5-byte window ends in a lone byte, which the read consumes, so the position reaches 5
    // rather than stopping at 4.
    EXPECT_EQ(odd.reader.GetPosition(), 5u) << "half a unit at the end is passed over";
}

TEST(MoMappedFile, BoundedReadersCutToTheDestinationAndStayInStep) {
    BufferReader b(Utf16Le(u"longer text") + std::string(2, '\0') + Utf16Le(u"next"));
    char16_t small[5];
    // The pointer returned is where the string starts in the window, here its first byte, and a
    // destination of 5 units holds 4 characters plus the terminator.
    const uint8_t* start = b.reader.ReadStringTo(small, 5);
    EXPECT_EQ(start, b.reader.GetData());
    EXPECT_EQ(std::u16string(small), u"long");
    char16_t rest[16];
    EXPECT_NE(b.reader.ReadStringTo(rest, 16), nullptr);
    // The cut read still moved past the rest of "longer text" and its zero, so the next read
    // starts at "next".
    EXPECT_EQ(std::u16string(rest), u"next");
    EXPECT_EQ(b.reader.ReadStringTo(rest, 16), nullptr);
    // At the end of the window the call returns null but still leaves an empty string in the
    // destination.
    EXPECT_EQ(rest[0], 0);
}

TEST(MoMappedFile, LinesStopAtTheirEndUnit) {
    BufferReader b(Utf16Le(u"one\r\ntwo\r\nthree"));
    char16_t line[32];
    ASSERT_TRUE(b.reader.ReadLineCrTo(line, 32));
    EXPECT_EQ(std::u16string(line), u"one");
    ASSERT_TRUE(b.reader.ReadLineCrTo(line, 32));
    // ReadLineCrTo ends at a carriage return and consumes it, so the remaining line feed is read
    // as the first character.
    EXPECT_EQ(std::u16string(line), u"\ntwo") << "the line feed begins the next line";
    ASSERT_TRUE(b.reader.ReadLineTo(line, 32));
    // ReadLineTo ends at the line feed that follows "two\r", giving an empty line.
    EXPECT_EQ(std::u16string(line), u"");
    ASSERT_TRUE(b.reader.ReadLineTo(line, 3));
    // Three units of room hold "th" plus the terminator, and the rest of "three" is passed over up
    // to the end of the window.
    EXPECT_EQ(std::u16string(line), u"th");
    EXPECT_EQ(b.reader.GetPosition(), b.reader.GetSize());
    EXPECT_FALSE(b.reader.ReadLineTo(line, 32));

    // The units 0xFFFF and zero both end a line for ReadLineTo, as the end of the window does.
    BufferReader stops(Utf16Le(u"a") + "\xff\xff" + Utf16Le(u"b") + std::string(2, '\0') + Utf16Le(u"c"));
    for (const char16_t* expected : {u"a", u"b", u"c"}) {
        ASSERT_TRUE(stops.reader.ReadLineTo(line, 32));
        EXPECT_EQ(std::u16string(line), expected);
    }
}

TEST(MoMappedFile, ARangeStartsItsViewOnTheGranularity) {
    fstest::TempDir dir;
    std::string file(200000, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = char(i * 7);
    dir.MakeFile("big.bin", file);
    struct Case {
        uint32_t granularity, offset, length, viewOffset, size;
    };
    // The view starts at the offset rounded down to the granularity: 70000 gives 65536 with 65536
    // and 69632 (17 times 4096) with 4096. A range past the file end is clipped, so 100 bytes at
    // 199990 become 10. A length of 0 at offset 0 takes the whole 200000-byte file.
    const Case cases[] = {
        {65536, 70000, 100, 65536, 100},
        {4096, 70000, 100, 69632, 100},
        {65536, 199990, 100, 196608, 10},
        {65536, 0, 0, 0, 200000},
    };
    for (const auto& c : cases) {
        MoMappedFile m;
        ASSERT_TRUE(m.OpenRange(dir.Game(u"big.bin"), u"rb", c.offset, c.length, c.granularity));
        EXPECT_EQ(m.GetViewOffset(), c.viewOffset) << c.offset;
        // The view covers the bytes before the offset as well, so 70000 on 65536 with 100 bytes
        // makes a view of 4464 plus 100, 4564 bytes.
        EXPECT_EQ(m.GetViewSize(), c.offset - c.viewOffset + c.size) << c.offset;
        EXPECT_EQ(m.GetSize(), c.size);
        EXPECT_EQ(m.GetFileSize(), 200000u);
        EXPECT_EQ(std::memcmp(m.GetData(), file.data() + c.offset, c.size), 0);
    }
    MoMappedFile m;
    // An offset equal to the file size is refused, and the reader stays closed.
    EXPECT_FALSE(m.OpenRange(dir.Game(u"big.bin"), u"rb", 200000, 1));
    EXPECT_FALSE(m.IsOpen());
}

TEST(MoMappedFile, AStringAtTheEndOfAWindowStopsThereEvenWhenTheFileGoesOn) {
    fstest::TempDir dir;
    dir.MakeFile("s.bin", Utf16Le(u"headSTRING-THAT-GOES-ON"));
    MoMappedFile m;
    // Offset 8 skips the four UTF-16 units of "head", and 12 bytes hold the six units of "STRING".
    ASSERT_TRUE(m.OpenRange(dir.Game(u"s.bin"), u"rb", 8, 12));
    EXPECT_EQ(m.ReadString(), u"STRING");
    char16_t out[32];
    m.Seek(0, 0);
    ASSERT_NE(m.ReadStringTo(out, 32), nullptr);
    EXPECT_EQ(std::u16string(out), u"STRING");
}

TEST(MoMappedFile, AMappingIsNeverWrittenACopyIs) {
    fstest::TempDir dir;
    dir.MakeFile("w.bin", "abcdef");
    LogCapture log;
    MoMappedFile mapped;
    ASSERT_TRUE(mapped.Open(dir.Game(u"w.bin"), u"rb"));
    EXPECT_FALSE(mapped.IsWritable());
    EXPECT_EQ(mapped.Write("XY", 1, 2), 0u);
    // The refusal is checked through the engine log, which LogCapture reads from the debugger
    // output.
    EXPECT_TRUE(log.Has("[MoMappedFile::Write] refused"));
    int64_t start;
    EXPECT_FALSE(mapped.BeginChunk(1, start));
    mapped.Close();
    EXPECT_EQ(dir.ReadFile("w.bin"), "abcdef");

    MoMappedFile copy;
    ASSERT_TRUE(copy.OpenCopy(dir.Game(u"w.bin"), u"rb"));
    EXPECT_TRUE(copy.OwnsCopy());
    copy.Seek(4, 0);
    // The copy is 6 bytes and the write starts at 4, so only 2 of the 3 bytes fit.
    EXPECT_EQ(copy.Write("XYZ", 1, 3), 2u) << "clipped to the window";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.GetData()), 6), "abcdXY");
    log.Reset();
    EXPECT_EQ(copy.Write("Q", 1, 1), 0u);
    // With the position at the end of the copy, a write fails and logs this message.
    EXPECT_TRUE(log.Has("There is not a memory space it will be able to use"));
}

TEST(MoMappedFile, ChunksCanBeWrittenIntoACopyAndSkippedWithinIt) {
    BufferReader b(std::string(20, '\0'));
    int64_t start;
    ASSERT_TRUE(b.reader.BeginChunk(0x77, start));
    const uint32_t v = 9;
    b.reader.Write(&v, 4, 1);
    ASSERT_TRUE(b.reader.EndChunk(start));
    b.reader.Seek(0, 0);
    MoChunkHeader h;
    ASSERT_TRUE(b.reader.ReadChunkHeader(h));
    // The chunk holds the 8-byte header and the 4-byte value, so 12.
    EXPECT_EQ(h.size, 12u);
    EXPECT_FALSE(b.reader.SkipChunkData(0));
    EXPECT_FALSE(b.reader.SkipChunkData(7));
    // A size of 0 or 7 is below the 8-byte header. A size of 21 would need 13 bytes after position
    // 8 in a 20-byte window.
    EXPECT_FALSE(b.reader.SkipChunkData(21));
    // Each refused skip left the position just after the header.
    EXPECT_EQ(b.reader.Tell(), 8);
    EXPECT_TRUE(b.reader.SkipChunkData(h.size));
    EXPECT_EQ(b.reader.Tell(), 12);
}

TEST(MoMappedFile, CloseRunsItsCallbackOnceAndGivesAnOwnedCopyBackOnce) {
    fstest::TempDir dir;
    dir.MakeFile("c.bin", std::string(3000, 'c'));
    // The copy's buffer is handed back through the global pool, so pooling is switched on and the
    // pool emptied to count idle buffers from zero.
    MoStreamUtil::SetPooling(true);
    MoStreamUtil::Clear();
    int calls = 0;
    {
        MoMappedFile m;
        ASSERT_TRUE(m.OpenCopy(dir.Game(u"c.bin"), u"rbS"));
        m.SetCloseCallback([](MoStream*, void* count) { ++*static_cast<int*>(count); }, &calls);
        m.Close();
        EXPECT_FALSE(m.IsOpen());
        EXPECT_EQ(m.GetSize(), 0u);
        // Closing handed the copy's buffer to the pool as one idle buffer.
        EXPECT_EQ(MoStreamUtil::IdleCount(), 1u);
        // A second Close, and the destructor at the end of the block, run no callback and hand
        // nothing back again.
        m.Close();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(MoStreamUtil::IdleCount(), 1u);
    // Returns the global pool to its empty, unpooled state so that later tests start clean.
    MoStreamUtil::Clear();
    MoStreamUtil::SetPooling(false);
}

TEST(MoMappedFile, OpenFailuresLeaveItClosed) {
    fstest::TempDir dir;
    fstest::QuietDebugOutput quiet;
    dir.MakeFile("empty.bin", "");
    MoMappedFile m;
    EXPECT_FALSE(m.Open(dir.Game(u"missing.bin"), u"rb"));
    EXPECT_FALSE(m.Open(dir.Game(u"empty.bin"), u"rb")) << "an empty file cannot be mapped";
    // A copy of an empty file opens with a window of zero bytes, even though the file cannot be
    // mapped.
    EXPECT_TRUE(m.OpenCopy(dir.Game(u"empty.bin"), u"rb"));
    EXPECT_EQ(m.GetSize(), 0u);
    // The failed OpenCopy also closes the copy opened just before it.
    EXPECT_FALSE(m.OpenCopy(dir.Game(u"missing.bin"), u"rb"));
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(m.Tell(), -1);
    EXPECT_FALSE(m.Open(static_cast<const char*>(nullptr), "rb"));
}

}  // namespace
