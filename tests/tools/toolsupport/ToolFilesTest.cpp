#include "toolsupport/ToolFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace {

// What a tool says of a file it could not read or write: the cause, worked out from what is
// (or is not) at the path.
TEST(ToolFiles, NameTheCauseOfAFileThatCannotBeReadOrWritten) {
    testsupport::TempFolder folder("toolfiles");
    const std::string dir = folder.Path().string();
    std::ofstream(dir + "/empty").close();
    std::ofstream(dir + "/full") << "bytes";
    std::filesystem::create_directories(dir + "/sub");
    struct ReadCase {
        std::string path;
        bool emptyIsAFault;
        std::string cause;
    };
    const ReadCase reads[] = {
        {dir + "/missing", false, "no such file"},
        {dir + "/no/such/folder/file", false, "no such file"},
        {dir + "/sub", false, "a folder, not a file"},
        {dir + "/empty", true, "the file is empty"},
        {dir + "/empty", false, "cannot be read"},
        {dir + "/full", true, "cannot be read"},
    };
    for (const ReadCase& c : reads) EXPECT_EQ(toolfiles::WhyUnreadable(c.path, c.emptyIsAFault), c.cause) << c.path;

    struct WriteCase {
        std::string path;
        int savedErrno;
        std::string cause;
    };
    const WriteCase writes[] = {
        {dir + "/sub", 0, "a folder is in the way"},
        {dir + "/no/such/file", 0, "no such folder " + dir + "/no/such"},
        {dir + "/file", ENOSPC, std::strerror(ENOSPC)},
        {dir + "/file", 0, "the write failed"},
    };
    for (const WriteCase& c : writes) EXPECT_EQ(toolfiles::WhyUnwritable(c.path, c.savedErrno), c.cause) << c.path;
    EXPECT_FALSE(std::filesystem::exists(dir + "/file")) << "asking creates nothing";
}

// The tools' one reader: the whole file as bytes or text; a missing file and a folder are
// refused (a folder's stream would throw at its first read).
TEST(ToolFiles, ReadWholeFileGivesEveryByteAndRefusesWhatIsNoFile) {
    testsupport::TempFolder folder("toolfiles");
    const std::string dir = folder.Path().string();
    const std::string bytes("a\0b\r\n\xff", 6);
    std::ofstream(dir + "/full", std::ios::binary) << bytes;
    std::ofstream(dir + "/empty").close();
    std::filesystem::create_directories(dir + "/sub");

    std::vector<uint8_t> data{1, 2, 3};
    ASSERT_TRUE(toolfiles::ReadWholeFile(dir + "/full", &data));
    EXPECT_EQ(data, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::string text = "left over";
    ASSERT_TRUE(toolfiles::ReadWholeFile(dir + "/full", &text));
    EXPECT_EQ(text, bytes);
    ASSERT_TRUE(toolfiles::ReadWholeFile(dir + "/empty", &text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(toolfiles::ReadWholeFile(dir + "/missing", &text));
    EXPECT_FALSE(toolfiles::ReadWholeFile(dir + "/sub", &text));
    EXPECT_FALSE(toolfiles::ReadWholeFile(dir + "/sub", &data));
}

}  // namespace
