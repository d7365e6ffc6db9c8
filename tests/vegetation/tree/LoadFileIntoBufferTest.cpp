/*
 * Tests CCore::LoadFileIntoBuffer, which reads a whole file into a block the caller frees with
 * TrackedDeleteBytes and reports its length through the size argument. A missing or empty file
 * gives null, a size of 0 and exactly one logged error. Paths use backslash separators and may
 * differ in letter case from the file on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vegetation/VegetationTest.h"

namespace {

using Dendra::CCore;
using vegtest::VegetationTest;

class LoadFileIntoBufferTest : public VegetationTest {
protected:
    // Each test starts and ends with an empty vegtest_files directory, so files left by another
    // test never satisfy a lookup.
    void SetUp() override {
        VegetationTest::SetUp();
        std::filesystem::remove_all("vegtest_files");
        std::filesystem::create_directory("vegtest_files");
    }
    void TearDown() override {
        std::filesystem::remove_all("vegtest_files");
        VegetationTest::TearDown();
    }
    static void Write(const char* name, const std::string& bytes) {
        std::ofstream(std::string("vegtest_files/") + name, std::ios::binary) << bytes;
    }
};

TEST_F(LoadFileIntoBufferTest, MissingFile) {
    // The size starts non-zero to show that a failure resets it.
    uint32_t size = 7;
    EXPECT_EQ(CCore::LoadFileIntoBuffer("vegtest_files\\missing.srt", size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Failed to open [vegtest_files\\missing.srt]: [No such file or directory]\n"});
}

TEST_F(LoadFileIntoBufferTest, EmptyFile) {
    Write("empty.srt", "");
    uint32_t size = 7;
    EXPECT_EQ(CCore::LoadFileIntoBuffer("vegtest_files\\empty.srt", size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Errors(), std::vector<std::string>{"File [vegtest_files\\empty.srt] is empty, or ftell() failed"});
}

TEST_F(LoadFileIntoBufferTest, WholeFileWhateverTheCaseOfItsName) {
    // 70000 bytes is more than 16 bits can count. The varying pattern makes a shifted or missing
    // byte fail the memcmp.
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 + 7);
    Write("tree.srt", bytes);
    uint32_t size = 0;
    // The file is written as tree.srt under a lower-case directory and read back through an
    // upper-case, backslash path.
    uint8_t* block = CCore::LoadFileIntoBuffer("VEGTEST_FILES\\Tree.SRT", size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(block, bytes.data(), size), 0);
    Dendra::TrackedDeleteBytes(block);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
