/*
 * Checks the crash dump tool's entry point, CrashDumpMain, against a fixture dump image written to
 * a temporary folder. Printing a well-formed dump returns 0 with an empty error stream and a
 * listing that names the exception, a frame and a module. A cut dump, a text file, a file one byte
 * over CrashDumpMaxBytes and a missing path each return 2, print nothing and write some error
 * text. Help returns 0; no command, an unknown command, or a wrong count of paths returns 3.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/crash/CrashFixtures.h"
#include "crashdump/CrashDumpPrint.h"
#include "support/ChildProcess.h"

namespace {

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // CrashDumpMain reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(CrashDumpTool, PrintsADumpAndRefusesWhatIsNone) {
    testsupport::TempFolder folder("crashdump_tool");
    const std::vector<uint8_t> image = crashfixture::Image(*crashfixture::AccessViolation());
    const std::filesystem::path dump = folder.Path() / "a.dmp";
    WriteBytes(dump, image);
    std::ostringstream out, err;
    EXPECT_EQ(CrashDumpMain({"print", dump.string()}, out, err), 0);
    EXPECT_EQ(err.str(), "");
    const std::string listing = out.str();
    EXPECT_NE(listing.find("exception 0xC0000005 EXCEPTION_ACCESS_VIOLATION"), std::string::npos) << listing;
    EXPECT_NE(listing.find("frame  1 0x0000000000402020 main+32\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("module 0x0000000000400000 +0x10000 /opt/game/Lorvane de0000ef\n"), std::string::npos)
        << listing;

    // A cut dump, a text file, a file larger than any dump and a missing file are no dumps.
    const std::filesystem::path cut = folder.Path() / "cut.dmp";
    WriteBytes(cut, std::vector<uint8_t>(image.begin(), image.begin() + long(image.size() / 2)));
    const std::filesystem::path text = folder.Path() / "a.txt";
    std::ofstream(text) << "caused EXCEPTION_ACCESS_VIOLATION\r\n";
    const std::filesystem::path large = folder.Path() / "large.dmp";
    std::vector<uint8_t> padded = image;
    // The file starts with a whole valid image and is zero-padded to one byte past the limit, so
    // only its size can make it fail.
    padded.resize(CrashDumpMaxBytes() + 1);
    WriteBytes(large, padded);
    for (const std::filesystem::path& p : {cut, text, large, folder.Path() / "none.dmp"}) {
        std::ostringstream o, e;
        EXPECT_EQ(CrashDumpMain({"print", p.string()}, o, e), 2) << p;
        EXPECT_EQ(o.str(), "") << p;
        EXPECT_FALSE(e.str().empty()) << p;
    }
}

TEST(CrashDumpTool, HelpAndBadArguments) {
    std::ostringstream o, e;
    EXPECT_EQ(CrashDumpMain({"--help"}, o, e), 0);
    EXPECT_EQ(CrashDumpMain({}, o, e), 3);
    EXPECT_EQ(CrashDumpMain({"show", "a.dmp"}, o, e), 3);
    EXPECT_EQ(CrashDumpMain({"print"}, o, e), 3);
    EXPECT_EQ(CrashDumpMain({"print", "a.dmp", "b.dmp"}, o, e), 3);
}

}  // namespace
