/*
 * Tests the zlib state's inflating file, which reads from an in-memory source, and its
 * block-inflate wrapper, which reads from a stream. The Inflating fixture deflates 20000
 * pseudo-random letters and places them after an 8-byte header, with a TAIL trailer. It sets the
 * source at byte 8 and wraps it. The tests read, seek back a little and a lot, seek from the end,
 * close, and feed corrupt or null sources, checking bytes against slices of the plain data and the
 * source's read counters. The Wrapper fixture inflates one block from a stream, bare or inside a
 * tag, and checks where the stream stops and what is logged when the block is broken.
 */
#include "movieplayer/load/GmvInflatingFile.h"

#include <gtest/gtest.h>

#include "LoadTestSupport.h"
#include "swf/Tags.h"

namespace {

using loadtest::LoadTest;
using loadtest::MemoryFile;
using loadtest::Own;
using loadtest::RecordingLog;

// A fixed linear congruential sequence, so every run packs the same bytes; each byte is one of the
// seven letters 'a' to 'g', taken from bits 16 and up of the state.
std::vector<uint8_t> Plain(size_t n) {
    std::vector<uint8_t> data(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        data[i] = uint8_t((x >> 16) % 7 + 'a');  // compressible, but not trivially
    }
    return data;
}

class Inflating : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        plain = Plain(20000);
        packed = swf::Deflate(plain);
        // Eight header bytes whose length field is left at zero; the inflating file never reads
        // them, because the source is set past them below.
        std::vector<uint8_t> bytes = {'C', 'W', 'S', 8, 0, 0, 0, 0};
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        // The trailer after the compressed data lets the close test see that the source stops
        // exactly at the end of the deflated block.
        bytes.insert(bytes.end(), {'T', 'A', 'I', 'L'});
        source = Own(new MemoryFile(bytes));
        // The inflating file starts at wherever its source stands, so this skips the header.
        source->pos = 8;
        zlib = Own(new GmvZlibState);
        file = Own(zlib->CreateInflatingFile(source.Get()));
    }
    void TearDown() override {
        // Released in reverse order of creation: the file first, then the zlib state that made it,
        // then the source it reads.
        file.Clear();
        zlib.Clear();
        source.Clear();
        LoadTest::TearDown();
    }
    std::vector<uint8_t> ReadN(int n) {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        // Read returns -1 on a closed or failed file, so the count is clamped to zero before it is
        // used as a vector size.
        out.resize(size_t(std::max(0, file->Read(out.data(), n))));
        return out;
    }
    std::vector<uint8_t> Slice(size_t from, size_t n) const {
        return std::vector<uint8_t>(plain.begin() + long(from), plain.begin() + long(from + n));
    }

    std::vector<uint8_t> plain, packed;
    GCountedRef<MemoryFile> source;
    GCountedRef<GmvZlibState> zlib;
    GCountedRef<GFile> file;
};

TEST_F(Inflating, ShortBackwardSeeksComeFromTheWindowLongerOnesStartAgain) {
    ASSERT_TRUE(file->IsValid());
    EXPECT_EQ(ReadN(10000), Slice(0, 10000));
    EXPECT_EQ(file->Tell(), 10000);
    // A snapshot of the source's read count, to show that the next short backward seek needs no
    // new source reads.
    const int sourceReads = source->reads;

    EXPECT_EQ(file->Seek(9000, SeekFrom_Start), 9000);
    EXPECT_EQ(ReadN(500), Slice(9000, 500));
    EXPECT_EQ(source->reads, sourceReads);  // served from the window

    const int64_t readBefore = source->bytesRead;
    // A 5000-byte step back reaches further than the window kept in memory, so the file rewinds
    // its source and inflates again up to the target; the produced count then equals the new
    // position.
    EXPECT_EQ(file->Seek(5000, SeekFrom_Start), 5000);
    EXPECT_EQ(static_cast<GmvInflatingFile*>(file.Get())->GetProducedCount(), 5000);
    EXPECT_EQ(source->pos > 8, true);
    EXPECT_GT(source->bytesRead, readBefore);  // inflated again from the start
    EXPECT_EQ(ReadN(3000), Slice(5000, 3000));
    EXPECT_EQ(file->GetErrorCode(), 0);
}

TEST_F(Inflating, SeekingFromTheEndInflatesEverything) {
    // Seeking from the end has to inflate the whole stream to learn its length of 20000; a read at
    // that point returns no bytes.
    EXPECT_EQ(file->Seek(0, SeekFrom_End), 20000);
    EXPECT_EQ(ReadN(10), std::vector<uint8_t>());
    EXPECT_EQ(file->Seek(-100, SeekFrom_End), 19900);
    EXPECT_EQ(ReadN(100), Slice(19900, 100));
    EXPECT_EQ(file->GetLength(), 20000);
    EXPECT_EQ(file->Tell(), 20000);
}

TEST_F(Inflating, ClosingPutsTheSourceJustAfterTheCompressedData) {
    // Asking for 30000 bytes returns only the 20000 that exist.
    EXPECT_EQ(ReadN(30000), plain);
    EXPECT_TRUE(file->Close());
    EXPECT_TRUE(source->closed);
    // Closing the file leaves the source just before the TAIL bytes, at 8 plus the packed size.
    EXPECT_EQ(source->pos, int64_t(8 + packed.size()));
    EXPECT_FALSE(file->IsValid());
    EXPECT_EQ(file->Read(nullptr, 1), -1);
}

TEST_F(Inflating, ACorruptStreamSetsTheErrorCode) {
    // Two zero bytes do not form a zlib header, so the first read fails.
    auto bad = Own(new MemoryFile({0x00, 0x00, 1, 2, 3, 4, 5, 6}));
    auto broken = Own(zlib->CreateInflatingFile(bad.Get()));
    uint8_t out[16];
    // A failed read returns 0 and sets error code 1. The length stays 0, and a seek returns 0
    // instead of moving to 4.
    EXPECT_EQ(broken->Read(out, 16), 0);
    EXPECT_EQ(broken->GetErrorCode(), 1);
    EXPECT_EQ(broken->GetLength(), 0);
    EXPECT_EQ(broken->Seek(4, SeekFrom_Start), 0);  // stays put

    // With no source at all, the file is invalid, and both Tell and Seek return -1.
    auto none = Own(zlib->CreateInflatingFile(nullptr));
    EXPECT_FALSE(none->IsValid());
    EXPECT_EQ(none->Tell(), -1);
    EXPECT_EQ(none->GetLength(), 0);
    EXPECT_EQ(none->Seek(0, SeekFrom_Start), -1);
}

class Wrapper : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        zlib = Own(new GmvZlibState);
        log = Own(new RecordingLog);
    }
    void TearDown() override {
        zlib.Clear();
        log.Clear();
        LoadTest::TearDown();
    }
    GCountedRef<GmvZlibState> zlib;
    GCountedRef<RecordingLog> log;
};

TEST_F(Wrapper, TheStreamContinuesRightAfterTheBlock) {
    const std::vector<uint8_t> plain = Plain(3000);
    std::vector<uint8_t> body = swf::Deflate(plain);
    const size_t blockSize = body.size();
    // Two marker bytes after the block show whether the stream stops exactly at the block's end.
    body.insert(body.end(), {0xAB, 0xCD});
    for (bool inTag : {false, true}) {
        std::vector<uint8_t> bytes = body;
        if (inTag) {
            std::string error;
            bytes.clear();
            // In the second pass the same bytes sit inside a tag of code 20, so the block starts
            // after a tag header rather than at 0.
            swf::AppendTags(bytes, {swf::RawTag(20, body)}, error);
        }
        GmvStream s(bytes.data(), int(bytes.size()), nullptr, log.Get(), nullptr);
        int32_t start = 0;
        if (inTag) {
            s.OpenTag();
            start = s.GetPosition();
        }
        std::vector<uint8_t> out(3000);
        // A zero result means the block inflated fully into the 3000-byte destination.
        EXPECT_EQ(zlib->Gmv_InflateWrapper(&s, out.data(), 3000), 0);
        EXPECT_EQ(out, plain);
        EXPECT_EQ(s.GetPosition(), start + int32_t(blockSize));
        EXPECT_EQ(s.ReadU8(), 0xAB);
        EXPECT_FALSE(s.IsTruncated());
    }
    EXPECT_TRUE(log->messages.empty()) << log->All();
}

TEST_F(Wrapper, ABrokenBlockIsReportedNotTakenAsGood) {
    std::vector<uint8_t> block = swf::Deflate(Plain(500));
    block[0] = 0x00;  // not a zlib header
    GmvStream s(block.data(), int(block.size()), nullptr, log.Get(), nullptr);
    std::vector<uint8_t> out(500, 0xEE);
    // A negative result means failure. The logged message carries Inflate's return value, and the
    // destination's first byte is zeroed rather than left as 0xEE.
    EXPECT_LT(zlib->Gmv_InflateWrapper(&s, out.data(), 500), 0);
    EXPECT_TRUE(log->Has(16, "Error: Gmv_InflateWrapper() Inflate() returned -3\n")) << log->All();
    EXPECT_EQ(out[0], 0);  // nothing inflated: the destination is zeroed, not left as it was
}

}  // namespace
