/*
 * Compares the signal-safe local time, file write and resident-size reading with their ordinary
 * counterparts, and checks the description of the machine and the process. The local time must be
 * prepared with PrepareSignalSafeLocalTime before it is read. DaysFromCivil turns a calendar date
 * into days since 1970-01-01, so both times can be compared in seconds.
 */
#include "platform/crash/SignalSafe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/process/MemoryStatus.h"
#include "platform/sys/SystemInfo.h"

namespace {

// Years are counted from March, so the leap day falls at the end of the year. For 1970-01-01:
// y=1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

int64_t Seconds(const plat::SystemTime& t) {
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

TEST(SignalSafe, LocalTimeAgreesWithTheClock) {
    plat::PrepareSignalSafeLocalTime();
    plat::SystemTime safe{};
    plat::SystemTime clock{};
    plat::GetLocalTimeSignalSafe(&safe);
    plat::GetLocalTime(&clock);
    // The two-second allowance covers the clock ticking between the two reads.
    EXPECT_LE(std::llabs(Seconds(safe) - Seconds(clock)), 2);
    // Day 0 was a Thursday, with Sunday counted as 0. Adding 11 (4 plus 7) keeps negative
    // remainders in range: 1970-01-01 gives (0 + 11) % 7 = 4.
    EXPECT_EQ(safe.wDayOfWeek, (DaysFromCivil(safe.wYear, safe.wMonth, safe.wDay) % 7 + 11) % 7);
}

TEST(SignalSafe, WritesAWholeFileAnew) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qel_signal_safe_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.bin").string();
    ASSERT_TRUE(plat::WriteFileSignalSafe(path.c_str(), "longer text", 11));
    // The second, shorter write must truncate the file, leaving "abc" rather than "abcger text".
    ASSERT_TRUE(plat::WriteFileSignalSafe(path.c_str(), "abc", 3));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
    // A missing parent folder makes the write fail; the folder is not created.
    EXPECT_FALSE(plat::WriteFileSignalSafe((dir / "missing" / "x").string().c_str(), "abc", 3));
    std::filesystem::remove_all(dir);
}

TEST(SystemInfo, DescribesTheMachineAndTheProcess) {
    plat::SYSTEM_INFO si;
    plat::GetSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    EXPECT_EQ(si.dwProcessorType, plat::PROCESSOR_AMD_X8664);
    plat::MemoryStatusEx mem{};
    ASSERT_TRUE(plat::GlobalMemoryStatusEx(&mem));
    // The handler's own reading of the resident size, which a fault handler may take.
    const uint64_t resident = plat::ResidentBytesSignalSafe();
    EXPECT_GT(resident, 0u);
    // The resident size must be positive and below the physical memory reported by
    // GlobalMemoryStatusEx.
    EXPECT_LT(resident, mem.ullTotalPhys);
    EXPECT_TRUE(plat::GetModuleFileNameUtf8().ends_with("/platform_tests"));
    EXPECT_FALSE(plat::GetUserNameW().empty());
}

}  // namespace
