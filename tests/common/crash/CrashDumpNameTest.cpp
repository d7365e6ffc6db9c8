/*
 * Checks the crash dump file name. It is the function name with characters such as slashes, colons
 * and control bytes dropped, then two zone numbers cut to 16 bits, then the time. With no
 * function, the base path and time are used instead. The name is cut to fit the buffer.
 */
#include "common/crash/CrashDumpName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const plat::SystemTime kTime{2024, 1, 0, 2, 3, 4, 5, 6};

struct NameCase {
    const char* function;
    const char* basePath;
    uint32_t zoneTo, zoneBefore;
    const char* expected;
};
// 70000 shows as 4464 and 0xFFFFFFFF as 65535, because only the low 16 bits are kept; with a null
// function, the base path replaces the name and both zones.
const NameCase kCases[] = {
    {"_start", "", 0, 0, "_start_c0_p0[20240102 03-04-05].dmp"},
    {"", "", 0, 0, "_c0_p0[20240102 03-04-05].dmp"},
    {"QelGame::Run", "", 70000, 3, "QelGameRun_c4464_p3[20240102 03-04-05].dmp"},
    {"a/b\\c*d?e\"f<g>h|i\x01j", "", 0xFFFFFFFF, 0x10000, "abcdefghij_c65535_p0[20240102 03-04-05].dmp"},
    {nullptr, "/opt/game/Lorvane", 9, 9, "/opt/game/Lorvane[20240102 03-04-05].dmp"},
};

TEST(CrashDumpName, FollowsThePatternWithAndWithoutARecord) {
    for (const NameCase& c : kCases) {
        char name[256];
        const size_t n = FormatCrashDumpName(name, sizeof name, c.function, c.basePath, c.zoneTo, c.zoneBefore, kTime);
        EXPECT_STREQ(name, c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
    }
}

TEST(CrashDumpName, LongFunctionNamesAndSmallBuffersAreCut) {
    const std::string longName(300, 'f');
    char name[256];
    FormatCrashDumpName(name, sizeof name, longName.c_str(), "", 1, 2, kTime);
    std::string expected(128, 'f');
    expected.append("_c1_p2[20240102 03-04-05].dmp");
    EXPECT_EQ(std::string(name), expected);
    char small[8];
    // A buffer of 8 gets 7 characters and a terminator, and the return value counts those 7.
    EXPECT_EQ(FormatCrashDumpName(small, sizeof small, "function", "", 0, 0, kTime), 7u);
    EXPECT_STREQ(small, "functio");
}

}  // namespace
