/*
 * Tests plat::MappedFile and plat::MappedView. A requested byte range is served from a view whose
 * start is rounded down to a multiple of the granularity, with Data pointing at the requested
 * offset inside View. A 200000-byte pattern file lets any mapped byte be checked against PatternAt
 * of its file offset. Further tests cover the default granularity, views that outlive their file
 * and are moved, whole-file mapping, and the error codes for bad offsets, zero granularity, empty
 * files and closed files.
 */
#include "platform/fs/MappedFile.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"

namespace {

constexpr size_t kFileSize = 200000;

// Adding i / 251 stops the pattern from repeating every 256 bytes, so a view shifted by a multiple
// of 256 would still show wrong bytes.
uint8_t PatternAt(uint64_t i) { return uint8_t(i * 7 + i / 251); }

void MakePatternFile(const fstest::TempDir& dir, const char* name) {
    std::string bytes(kFileSize, '\0');
    for (size_t i = 0; i < kFileSize; ++i) bytes[i] = char(PatternAt(i));
    dir.MakeFile(name, bytes);
}

// The pointer handed out is read-only by type.
static_assert(std::is_same_v<decltype(std::declval<plat::MappedView>().Data()), const uint8_t*>);
static_assert(std::is_same_v<decltype(std::declval<plat::MappedView>().View()), const uint8_t*>);

struct RangeCase {
    uint64_t offset;
    uint64_t length;
    uint32_t granularity;
    uint64_t viewOffset;
    size_t size;
};

TEST(MappedFile, MapsRangesFromGranularityAlignedViews) {
    // Offset 70000 with granularity 65536 rounds down to 65536, so Data sits 4464 bytes into the
    // view and ViewSize is 4564. At 199990 only 10 bytes remain before 200000, so Size is clipped
    // to 10 in a view starting at 196608. With granularity 3, offset 100 rounds down to 99.
    const RangeCase cases[] = {
        {70000, 100, 65536, 65536, 100},
        {0, 0, 65536, 0, kFileSize},                 // length 0: the rest of the file
        {65536, 10, 65536, 65536, 10},
        {199990, 100, 65536, 196608, 10},            // clipped at the end of the file
        {131071, 0, 65536, 65536, kFileSize - 131071},
        {70000, 100, 4096, 69632, 100},
        {70001, 5, 16, 70000, 5},
        {12345, 1, 1, 12345, 1},
        {100, 50, 3, 99, 50},                        // any granularity, even one that is no power of two
    };
    fstest::TempDir dir;
    MakePatternFile(dir, "Model.mvd");
    plat::MappedFile file;
    ASSERT_TRUE(file.Open(dir.Game(u"MODEL.MVD")));
    EXPECT_EQ(file.Size(), int64_t(kFileSize));
    for (const auto& c : cases) {
        const plat::MappedView view = file.Map(c.offset, c.length, c.granularity);
        ASSERT_TRUE(view.IsMapped()) << c.offset << "/" << c.granularity;
        EXPECT_EQ(view.ViewOffset(), c.viewOffset) << c.offset << "/" << c.granularity;
        EXPECT_EQ(view.Size(), c.size) << c.offset << "/" << c.granularity;
        // Data minus View equals the offset minus the view offset, and the view spans that lead-in
        // plus the range.
        EXPECT_EQ(size_t(view.Data() - view.View()), c.offset - c.viewOffset);
        EXPECT_EQ(view.ViewSize(), c.offset - c.viewOffset + c.size);
        for (size_t k = 0; k < view.Size(); ++k) {
            if (view.Data()[k] != PatternAt(c.offset + k)) {
                ADD_FAILURE() << "byte " << k << " of range at " << c.offset;
                break;
            }
        }
        EXPECT_EQ(view.View()[0], PatternAt(c.viewOffset)) << "the view starts where it says";
    }
}

TEST(MappedFile, DefaultGranularityIsTheWindowsOne) {
    // Without a granularity argument Map uses this value, so offset 70000 again lands 4464 bytes
    // into a view at 65536.
    EXPECT_EQ(plat::GetAllocationGranularity(), 65536u);
    fstest::TempDir dir;
    MakePatternFile(dir, "a.bin");
    plat::MappedFile file;
    ASSERT_TRUE(file.Open(dir.Game(u"a.bin")));
    const plat::MappedView view = file.Map(70000, 100);
    EXPECT_EQ(view.ViewOffset(), 65536u);
    EXPECT_EQ(view.Data() - view.View(), 4464);
}

TEST(MappedFile, ViewsOutliveTheFileAndMoveAround) {
    fstest::TempDir dir;
    MakePatternFile(dir, "a.bin");
    plat::MappedView kept;
    {
        plat::MappedFile file;
        ASSERT_TRUE(file.Open(dir.Game(u"A.BIN")));
        kept = file.Map(1000, 10);
    }
    // The view stays readable after the MappedFile that made it is destroyed. A move leaves the
    // source unmapped, and Unmap brings Size to 0.
    ASSERT_TRUE(kept.IsMapped());
    EXPECT_EQ(kept.Data()[9], PatternAt(1009));
    plat::MappedView moved = std::move(kept);
    EXPECT_FALSE(kept.IsMapped());
    EXPECT_EQ(moved.Data()[0], PatternAt(1000));
    moved.Unmap();
    EXPECT_FALSE(moved.IsMapped());
    EXPECT_EQ(moved.Size(), 0u);
}

TEST(MappedFile, WholeFileMapping) {
    fstest::TempDir dir;
    MakePatternFile(dir, "Data/cbd.mvd");
    // Letter case is ignored in both the folder name and the file name.
    const plat::MappedView view = plat::MapWholeFile(dir.Game(u"data\\CBD.mvd"));
    ASSERT_TRUE(view.IsMapped());
    EXPECT_EQ(view.Size(), kFileSize);
    EXPECT_EQ(view.ViewOffset(), 0u);
    EXPECT_EQ(view.Data()[kFileSize - 1], PatternAt(kFileSize - 1));
}

TEST(MappedFile, RefusesWhatCannotBeMapped) {
    fstest::TempDir dir;
    MakePatternFile(dir, "a.bin");
    dir.MakeFile("empty.bin", "");

    plat::MappedFile file;
    ASSERT_TRUE(file.Open(dir.Game(u"a.bin")));
    const struct {
        const char* name;
        uint64_t offset;
        uint32_t granularity;
        uint32_t error;
    } cases[] = {
        {"offset at the end", kFileSize, 65536, plat::kErrorInvalidParameter},
        {"offset past the end", kFileSize * 3, 65536, plat::kErrorInvalidParameter},
        {"huge offset", ~uint64_t(0), 65536, plat::kErrorInvalidParameter},
        {"granularity 0", 0, 0, plat::kErrorInvalidParameter},
    };
    // An offset at or past the end, the largest 64-bit offset, and granularity 0 each fail with
    // invalid-parameter.
    for (const auto& c : cases) {
        plat::SetLastError(0);
        EXPECT_FALSE(file.Map(c.offset, 1, c.granularity).IsMapped()) << c.name;
        EXPECT_EQ(plat::GetLastError(), c.error) << c.name;
    }
    // A length that would overflow the address arithmetic is clipped like any other.
    EXPECT_EQ(file.Map(10, ~uint64_t(0)).Size(), kFileSize - 10);

    plat::MappedFile empty;
    ASSERT_TRUE(empty.Open(dir.Game(u"EMPTY.bin")));
    plat::SetLastError(0);
    // A zero-length file cannot be mapped, through Map or through MapWholeFile, and both report
    // file-invalid.
    EXPECT_FALSE(empty.Map(0, 0).IsMapped());
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileInvalid);
    EXPECT_FALSE(plat::MapWholeFile(dir.Game(u"empty.bin")).IsMapped());
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileInvalid);

    plat::MappedFile closed;
    // A MappedFile that was never opened reports size -1 and the invalid-handle code. Opening a
    // missing file gives file-not-found, and opening a folder gives access denied.
    EXPECT_EQ(closed.Size(), -1);
    EXPECT_FALSE(closed.Map(0, 0).IsMapped());
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidHandle);
    EXPECT_FALSE(closed.Open(dir.Game(u"missing.bin")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
    dir.MakeDir("Folder");
    EXPECT_FALSE(closed.Open(dir.Game(u"folder")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
}

}  // namespace
