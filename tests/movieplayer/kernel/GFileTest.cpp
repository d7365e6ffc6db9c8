/*
 * Tests the file layer: GStdioFile's mode and error mapping, and GSysFile on real temporary files,
 * including positions past 4 GB. It also tests GBufferedFile's read and write buffering over an
 * inner file. CountingFile is an in-memory GFile whose public fields record every read, write and
 * seek. This lets a test tell whether the buffered wrapper reached the inner file or served a call
 * from its own buffer. Each test Releases what it created, and a buffered wrapper is released
 * before its inner file, because releasing it flushes pending writes into that file.
 */
#include "movieplayer/kernel/GFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GBufferedFile.h"
#include "movieplayer/kernel/GStdioFile.h"
#include "movieplayer/kernel/GSysFile.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"

namespace {

using kerneltest::KernelTest;

// A file in memory that counts what is asked of it.
class CountingFile : public GFile {
public:
    // Fills byte i with i*7+3 truncated to a byte, so bytes fewer than 256 apart differ and a read
    // from the wrong offset shows.
    explicit CountingFile(size_t size = 0, bool writable = true) : data(size), writable_(writable) {
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + 3);
    }
    const char* GetPath() override { return "memory"; }
    bool IsValid() override { return true; }
    bool CanWrite() override { return writable_; }
    int Tell() override { return int(pos); }
    int64_t LTell() override { return pos; }
    int GetLength() override { return int(data.size()); }
    int64_t LGetLength() override { return int64_t(data.size()); }
    int GetErrorCode() override { return 0; }
    int Write(const uint8_t* d, int n) override {
        ++writes;
        // A write past the end grows the data and zero-fills any gap left by an earlier skip or
        // seek; that is how the tests see skipped bytes as 0.
        if (size_t(pos) + n > data.size()) data.resize(size_t(pos) + n);
        std::memcpy(data.data() + pos, d, size_t(n));
        pos += n;
        return n;
    }
    int Read(uint8_t* d, int n) override {
        ++reads;
        readSizes.push_back(n);
        const int64_t left = int64_t(data.size()) - pos;
        // A read stops at the end and returns 0 when the position is at or past it, so a short
        // count marks the end of the data.
        const int got = int(std::min<int64_t>(n, std::max<int64_t>(0, left)));
        std::memcpy(d, data.data() + pos, size_t(got));
        pos += got;
        return got;
    }
    // Counted as a seek, so a test can tell when a buffered skip reached this file.
    int SkipBytes(int n) override {
        ++seeks;
        pos += n;
        return n;
    }
    int BytesAvailable() override { return int(int64_t(data.size()) - pos); }
    bool Flush() override { return true; }
    int Seek(int offset, int origin) override { return int(LSeek(offset, origin)); }
    int64_t LSeek(int64_t offset, int origin) override {
        ++seeks;
        // The base is the position for SeekFrom_Current, the length for SeekFrom_End, and 0
        // otherwise. A target below 0 returns -1 and leaves pos unchanged.
        const int64_t base = origin == SeekFrom_Current ? pos : origin == SeekFrom_End ? int64_t(data.size()) : 0;
        if (base + offset < 0) return -1;
        pos = base + offset;
        return pos;
    }
    bool ChangeSize(int) override { return false; }
    // Uses the base class's buffered copy, so copying goes through real Read and Write calls on
    // both files.
    int CopyFromStream(GFile* s, int n) override { return CopyFromStreamThroughBuffer(s, n); }
    bool Close() override { return true; }

    std::vector<uint8_t> data;
    int64_t pos = 0;
    // Counters that the tests compare before and after a call to see whether the inner file was
    // touched.
    int reads = 0, writes = 0, seeks = 0;
    std::vector<int> readSizes;

private:
    bool writable_;
};

TEST(GStdioFile, FlagsSelectTheRuntimeModes) {
    struct Case {
        int flags;
        const char* mode;
    };
    // Each flags value must map to the fopen-style mode beside it; several values share one mode.
    const Case cases[] = {{0x21, "rb"}, {0x01, "rb"}, {0x06, "wb"}, {0x07, "w+b"}, {0x0B, "a+b"},
                          {0x08, "ab"}, {0x02, "r+b"}, {0x03, "r+b"}};
    for (const auto& c : cases) EXPECT_STREQ(GStdioFile::ModeForFlags(c.flags), c.mode) << c.flags;
    // Platform error codes map to FileError values. Both not-found codes give NotFound, and a
    // sharing violation falls to the generic FileError_IO.
    EXPECT_EQ(GStdioFile::ErrorFromPlatform(plat::kErrorFileNotFound), FileError_NotFound);
    EXPECT_EQ(GStdioFile::ErrorFromPlatform(plat::kErrorPathNotFound), FileError_NotFound);
    EXPECT_EQ(GStdioFile::ErrorFromPlatform(plat::kErrorAccessDenied), FileError_AccessDenied);
    EXPECT_EQ(GStdioFile::ErrorFromPlatform(plat::kErrorDiskFull), FileError_DiskFull);
    EXPECT_EQ(GStdioFile::ErrorFromPlatform(plat::kErrorSharingViolation), FileError_IO);
}

TEST_F(KernelTest, AMissingFileReadsAsClosed) {
    fstest::TempDir dir;
    const GString path((dir.NativeString("missing.swf")).c_str());
    // Opening a missing file still yields an object, but it acts as closed: invalid, NotFound,
    // reads return -1, position 0, and Close fails.
    auto* f = new GSysFile(path, OpenFlag_Read);
    EXPECT_FALSE(f->IsValid());
    EXPECT_EQ(f->GetErrorCode(), FileError_NotFound);
    EXPECT_EQ(f->Read(nullptr, 4), -1);
    EXPECT_EQ(f->Tell(), 0);
    EXPECT_FALSE(f->Close());
    GFileStat st;
    st.ByteSize = 77;
    // A failed stat leaves the struct untouched, which the preset 77 reveals.
    EXPECT_FALSE(GSysFile::GetFileStat(&st, path));
    EXPECT_EQ(st.ByteSize, 77);
    f->Release();
}

TEST_F(KernelTest, BufferedReadsGoDirectAboveFourKilobytes) {
    {
        auto* inner = new CountingFile(20000);
        auto* b = new GBufferedFile(inner);
        std::vector<uint8_t> out(5000);
        // 4097 bytes is above the threshold, so the inner file gets one read of exactly 4097 and
        // nothing is buffered.
        EXPECT_EQ(b->Read(out.data(), 4097), 4097);
        EXPECT_EQ(inner->readSizes, std::vector<int>{4097}) << "straight into the caller's memory";
        b->Release();
        inner->Release();
    }
    {
        auto* inner = new CountingFile(20000);
        auto* b = new GBufferedFile(inner);
        std::vector<uint8_t> out(5000);
        EXPECT_EQ(b->Read(out.data(), 4096), 4096);
        // 4096 is not above the threshold, so the inner file is asked for a whole kBufferSize and
        // the caller is served from that fill.
        EXPECT_EQ(inner->readSizes, std::vector<int>{GBufferedFile::kBufferSize});
        EXPECT_EQ(out[4095], inner->data[4095]);
        // The next 100 bytes come from what the buffer still holds, continuing at offset 4096 with
        // no new inner read.
        EXPECT_EQ(b->Read(out.data(), 100), 100);
        EXPECT_EQ(inner->reads, 1) << "served from the buffer";
        EXPECT_EQ(out[0], inner->data[4096]);
        b->Release();
        inner->Release();
    }
}

TEST_F(KernelTest, SeeksInsideTheBufferNeverTouchTheInnerFile) {
    auto* inner = new CountingFile(20000);
    auto* b = new GBufferedFile(inner);
    uint8_t out[16];
    ASSERT_EQ(b->Read(out, 10), 10);
    const int reads = inner->reads, seeks = inner->seeks;
    EXPECT_EQ(b->Seek(-10, SeekFrom_Current), 0);
    EXPECT_EQ(b->Seek(0, SeekFrom_Start), 0);
    EXPECT_EQ(b->Tell(), 0);
    // Offset 8000 and the 100-byte skip still fall inside the first fill, so the inner read and
    // seek counts stay unchanged.
    EXPECT_EQ(b->Seek(8000, SeekFrom_Start), 8000);
    EXPECT_EQ(b->SkipBytes(100), 100);
    EXPECT_EQ(b->LTell(), 8100);
    EXPECT_EQ(b->BytesAvailable(), 20000 - 8100);
    EXPECT_EQ(inner->reads, reads);
    EXPECT_EQ(inner->seeks, seeks);
    ASSERT_EQ(b->Read(out, 4), 4);
    EXPECT_EQ(out[0], inner->data[8100]);
    // Before the buffer's first byte or after its last: emptied, and the inner file seeks.
    EXPECT_EQ(b->Seek(-8105, SeekFrom_Current), -1);
    EXPECT_EQ(inner->seeks, seeks + 1);
    // The failed seek left the position at 8104, so 8104 + 9000 = 17104. That lies past the
    // buffer, so the inner file seeks there and the next read returns data[17104].
    EXPECT_EQ(b->Seek(9000, SeekFrom_Current), 9000 + 8104) << "from the start of the file";
    ASSERT_EQ(b->Read(out, 1), 1);
    EXPECT_EQ(out[0], inner->data[17104]);
    b->Release();
    inner->Release();
}

TEST_F(KernelTest, PendingWritesCountAndReachTheInnerFile) {
    auto* inner = new CountingFile(0);
    auto* b = new GBufferedFile(inner);
    std::vector<uint8_t> bytes(100, 0xAB);
    EXPECT_EQ(b->Write(bytes.data(), 100), 100);
    // 100 bytes fit in the buffer, so nothing reaches the inner file yet.
    EXPECT_EQ(inner->writes, 0);
    EXPECT_EQ(b->GetLength(), 100) << "the pending bytes count";
    EXPECT_EQ(b->Tell(), 100);
    // A skip in write mode writes what is pending first.
    EXPECT_EQ(b->SkipBytes(5), 5);
    // The skip wrote out the 100 pending bytes; the 5 skipped bytes only move the position.
    EXPECT_EQ(inner->data.size(), 100u);
    EXPECT_EQ(b->Write(bytes.data(), 3), 3);
    b->Release();  // the buffered bytes go out on destruction
    // 100 + 5 skipped + 3 written = 108. The skipped gap reads as zero and the new bytes start at
    // 105.
    EXPECT_EQ(inner->data.size(), 108u);
    EXPECT_EQ(inner->data[104], 0);
    EXPECT_EQ(inner->data[105], 0xAB);
    inner->Release();
}

TEST_F(KernelTest, LargeWritesGoDirect) {
    auto* inner = new CountingFile(0);
    auto* b = new GBufferedFile(inner);
    std::vector<uint8_t> bytes(9000, 1);
    // 8000 bytes still fit in the buffer, so the inner file sees no write.
    EXPECT_EQ(b->Write(bytes.data(), 8000), 8000);
    EXPECT_EQ(inner->writes, 0);
    EXPECT_EQ(b->Write(bytes.data(), 4097), 4097);  // flushes 8000, then writes directly
    EXPECT_EQ(inner->writes, 2);
    EXPECT_EQ(b->Write(bytes.data(), 10), 10);
    EXPECT_TRUE(b->Flush());
    // 8000 + 4097 + 10 = 12107 once Flush writes out the last 10.
    EXPECT_EQ(inner->data.size(), 12107u);
    b->Release();
    inner->Release();
}

TEST_F(KernelTest, CopyFromStreamStopsWhereTheSourceEnds) {
    auto* source = new CountingFile(30000);
    auto* target = new CountingFile(0);
    // A count of 0 copies nothing and never reads the source.
    EXPECT_EQ(target->CopyFromStream(source, 0), 0);
    EXPECT_EQ(source->reads, 0);
    // Asking for 50000 from a 30000-byte source stops at its end and returns the bytes actually
    // copied.
    EXPECT_EQ(target->CopyFromStream(source, 50000), 30000);
    EXPECT_EQ(target->data, source->data);
    source->Release();
    target->Release();
}

TEST(GFilePaths, FindFileNameStart) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {{"data/ui\\main.swf", "main.swf"}, {"c:\\a/b\\c.gfx", "c.gfx"},
                          {"plain.swf", "plain.swf"}, {"folder/", ""}};
    for (const auto& c : cases) EXPECT_STREQ(FindFileNameStart(c.path), c.name) << c.path;
    // GClosedFile refuses every operation: NotFound, seek -1, skip 0 and a null path.
    GClosedFile closed;
    EXPECT_EQ(closed.GetErrorCode(), FileError_NotFound);
    EXPECT_EQ(closed.Seek(0, SeekFrom_Start), -1);
    EXPECT_EQ(closed.SkipBytes(3), 0);
    EXPECT_EQ(closed.GetPath(), nullptr);
}

TEST_F(KernelTest, SystemFilesOnDisk) {
    fstest::TempDir dir;
    dir.MakeFile("Movies/Intro.SWF", "FWS0123456789");
    // Either separator, any case.
    const GString path((dir.NativeString("movies") + "\\intro.swf").c_str());
    // OpenFlag_Buffered wraps the system file in a GBufferedFile, which GetInner exposes.
    auto* f = new GSysFile(path, OpenFlag_Read | OpenFlag_Buffered);
    ASSERT_TRUE(f->IsValid());
    EXPECT_NE(dynamic_cast<GBufferedFile*>(f->GetInner()), nullptr);
    uint8_t head[3];
    EXPECT_EQ(f->Read(head, 3), 3);
    EXPECT_EQ(std::memcmp(head, "FWS", 3), 0);
    EXPECT_EQ(f->GetLength(), 13);
    EXPECT_EQ(f->Tell(), 3) << "GetLength leaves the position";
    EXPECT_FALSE(f->CanWrite());
    // After Close the file reports invalid and NotFound, like a file never opened.
    EXPECT_TRUE(f->Close());
    EXPECT_FALSE(f->IsValid());
    EXPECT_EQ(f->GetErrorCode(), FileError_NotFound);
    // The same object can be reopened; without OpenFlag_Buffered the inner file is a bare
    // GStdioFile.
    EXPECT_TRUE(f->Open(path, OpenFlag_Read));
    EXPECT_NE(dynamic_cast<GStdioFile*>(f->GetInner()), nullptr);
    EXPECT_EQ(f->Seek(5, SeekFrom_Start), 5);
    // From position 5 in a 13-byte file, 8 bytes remain.
    EXPECT_EQ(f->BytesAvailable(), 8);
    EXPECT_EQ(f->SkipBytes(2), 2);
    EXPECT_EQ(f->Tell(), 7);
    f->Release();
    GFileStat st;
    ASSERT_TRUE(GSysFile::GetFileStat(&st, path));
    EXPECT_EQ(st.ByteSize, 13);
    EXPECT_GT(st.ModifiedTime, 1600000000);
    EXPECT_GT(st.AccessedTime, 1600000000);
}

TEST_F(KernelTest, WritingFilesAndSeekingPastFourGigabytes) {
    fstest::TempDir dir;
    const GString path(dir.NativeString("big.bin").c_str());
    auto* f = new GSysFile(path, OpenFlag_Read | OpenFlag_Write | OpenFlag_Truncate);
    ASSERT_TRUE(f->IsValid());
    EXPECT_TRUE(f->CanWrite());
    const int64_t far = (int64_t(5) << 30) + 7;  // a sparse file: only the last byte is written
    EXPECT_EQ(f->LSeek(far, SeekFrom_Start), far);
    const uint8_t byte = 0x5A;
    EXPECT_EQ(f->Write(&byte, 1), 1);
    EXPECT_EQ(f->LTell(), far + 1);
    EXPECT_EQ(f->LGetLength(), far + 1);
    EXPECT_EQ(f->Tell(), int(uint32_t(uint64_t(far + 1)))) << "the 32-bit form keeps its 32 bits";
    // A 32-bit seek to the low half of the far position still moves there.
    const int low = int(uint32_t(uint64_t(far + 1)));
    // The 32-bit Seek takes its offset as a whole position, so it moves to that small offset and
    // not to somewhere near far.
    EXPECT_EQ(f->Seek(low, SeekFrom_Start), low);
    EXPECT_EQ(f->LTell(), int64_t(low));
    // One byte back from the end is the last byte, at far, and it reads back as written.
    EXPECT_EQ(f->LSeek(-1, SeekFrom_End), far);
    uint8_t back = 0;
    EXPECT_EQ(f->Read(&back, 1), 1);
    EXPECT_EQ(back, 0x5A);
    EXPECT_FALSE(f->ChangeSize(10));
    f->Release();
    // Appending modes still start at the beginning.
    dir.MakeFile("log.txt", "abc");
    auto* a = new GSysFile(GString(dir.NativeString("log.txt").c_str()), OpenFlag_Read | OpenFlag_Create);
    ASSERT_TRUE(a->IsValid());
    EXPECT_EQ(a->Tell(), 0);
    EXPECT_EQ(a->Write(reinterpret_cast<const uint8_t*>("de"), 2), 2);
    a->Release();
    // "de" landed after "abc" even though Tell reported 0, so writes in this mode go to the end.
    EXPECT_EQ(dir.ReadFile("log.txt"), "abcde");
}

}  // namespace
