/*
 * Tests the launch of a separate report process by starting this test program again with a fixed
 * argument list, then two slots filled later, then trailing arguments. The child checks that it
 * receives them in that order. The disabled test is the child's body; it runs only because of the
 * gtest flags among the prepared arguments. Also checks process liveness and the system text given
 * for status codes.
 */
#include "platform/crash/ReportProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/crash/StatusText.h"

namespace {

// The report process of this test: the test program started again, which runs only the
// disabled test below and writes its arguments where its slot says.
TEST(ReportProcessChild, DISABLED_WritesItsArguments) {
    const std::vector<std::string> args = plat::ProcessArguments();
    std::string target;
    for (const std::string& a : args)
        if (a.rfind("--out=", 0) == 0) target = a.substr(6);
    ASSERT_FALSE(target.empty());
    std::ofstream out(target);
    for (const std::string& a : args) out << a << "\n";
}

TEST(ReportProcess, StartsTheProgramWithPreparedArgumentsAndSlots) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qel_report_process_test";
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "args.txt").string();
    // Two slots are reserved between the fixed and the trailing arguments, so only slots 0 and 1
    // can be set.
    ASSERT_TRUE(plat::PrepareReportProcess(
        {"--gtest_filter=ReportProcessChild.DISABLED_WritesItsArguments", "--gtest_also_run_disabled_tests"}, 2,
        {"--", "tail argument"}));
    ASSERT_TRUE(plat::SetReportProcessSlot(0, ("--out=" + out).c_str()));
    ASSERT_TRUE(plat::SetReportProcessSlot(1, "second slot"));
    EXPECT_FALSE(plat::SetReportProcessSlot(2, "no such slot"));
    EXPECT_EQ(plat::RunReportProcess(), 0);

    std::ifstream in(out);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // The expected text gives the order: fixed arguments, slot 0, slot 1, then the tail. The
    // program path is not among what ProcessArguments returns.
    EXPECT_EQ(text,
              "--gtest_filter=ReportProcessChild.DISABLED_WritesItsArguments\n--gtest_also_run_disabled_tests\n"
              "--out=" + out + "\nsecond slot\n--\ntail argument\n");
    std::filesystem::remove_all(dir);
}

TEST(ReportProcess, KnowsWhetherAProcessExists) {
    EXPECT_TRUE(plat::IsProcessAlive(uint32_t(::getpid())));
    EXPECT_FALSE(plat::IsProcessAlive(0));
    // Id 0 and a large unused id both count as not alive.
    EXPECT_FALSE(plat::IsProcessAlive(0x7FFFFFF0u));
}

TEST(StatusText, GivesTheSystemMessageForKnownCodesOnly) {
    EXPECT_EQ(plat::StatusMessageText(0xC0000417), "An invalid parameter was passed to a C runtime function.");
    // A code without a system message gives an empty string.
    EXPECT_EQ(plat::StatusMessageText(0xBAD00000), "");
}

}  // namespace
