/*
 * Tests for the core error list, which CCore::SetError fills with printf-style messages, and for
 * small core helpers. CStrBuf is a fixed-capacity string, StRandom is a random generator expected
 * to follow std::mt19937 seeded with 0, and CTerrainCell holds four indices. The fixture's
 * Errors() reads back the list, newest first.
 */
#include <gtest/gtest.h>

#include "vegetation/VegetationTest.h"
#include "vegetation/core/CStrBuf.h"
#include "vegetation/core/StRandom.h"
#include "vegetation/core/CTerrainCell.h"

#include <cmath>
#include <random>

namespace {

using Dendra::CCore;
using vegtest::VegetationTest;

TEST_F(VegetationTest, ErrorListKeepsTwentyNewestFirst) {
    for (int i = 1; i <= 21; ++i) CCore::SetError("message %d", i);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 20u);
    // The list holds at most 20, and once it is full a new message is dropped rather than pushing
    // out an old one, so message 21 never appears.
    EXPECT_EQ(errors.front(), "message 20") << "the 21st is dropped";
    EXPECT_EQ(errors.back(), "message 1");
}

TEST_F(VegetationTest, LongMessagesAreCutAt255) {
    const std::string text(300, 'x');
    CCore::SetError("%s", text.c_str());
    ASSERT_EQ(Errors().size(), 1u);
    // A 300-character message is cut to its first 255 characters.
    EXPECT_EQ(Errors()[0], std::string(255, 'x'));
}

TEST(CStrBuf, KeepsAtMostItsCapacityLessOne) {
    const std::string longText(2000, 'y');
    Dendra::CStrBuf256 a(longText.c_str());
    // Each buffer keeps one place for the terminator, so a 256-byte buffer holds 255 characters
    // and a 1024-byte one holds 1023.
    EXPECT_EQ(a.Length(), 255u);
    Dendra::CStrBuf1024 b(longText.c_str());
    EXPECT_EQ(b.Length(), 1023u);
    char field[256];
    std::memset(field, 'z', sizeof field);
    a.AssignField(field, sizeof field);
    EXPECT_EQ(a.View(), std::string(255, 'z')) << "a field without a terminator ends at its width";
    const char shortField[8] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
    // AssignField stops at the first NUL within the given width, so "ab" is kept and the bytes
    // after the NUL are ignored.
    a.AssignField(shortField, sizeof shortField);
    EXPECT_EQ(a.View(), "ab");
    Dendra::CStrBuf256 n(static_cast<const char*>(nullptr));
    EXPECT_TRUE(n.IsEmpty());
    a.Format("%d-%s", 7, "x");
    EXPECT_EQ(a.View(), "7-x");
}

TEST(StRandom, IsMt19937SeededWithZero) {
    Dendra::StRandom r;
    std::mt19937 ref(0);
    EXPECT_EQ(r.Next(), 2357136044u);
    // The reference draw that matches the checked first value is skipped so both generators are in
    // step.
    ref();
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(r.Next(), ref()) << i;
    Dendra::StRandom copy = r;
    EXPECT_EQ(copy.Next(), r.Next()) << "a copy continues the same sequence";
    r.Reset();
    EXPECT_EQ(r.Next(), 2357136044u);
}

TEST(StRandom, GetFloatFollowsTheFormula) {
    Dendra::StRandom r;
    std::mt19937 ref(0);
    const struct {
        float low, high;
    } kRanges[] = {{0.0f, 1.0f}, {-3.5f, 7.25f}, {2.0f, 2.0f}, {5.0f, -5.0f}};
    for (int i = 0; i < 400; ++i) {
        const auto& c = kRanges[i % 4];
        const long double n = ref();
        // n + 0.5 over 2^32 keeps the fraction off 0 even when n = 0; equal bounds give low, and
        // high below low is allowed and scales by the negative span.
        const float expected = float(c.low + (n + 0.5L) / 4294967296.0L * ((long double)c.high - c.low));
        ASSERT_EQ(r.GetFloat(c.low, c.high), expected) << i;
    }
}

TEST(CTerrainCell, ReturnsItsFourIndices) {
    const Dendra::CTerrainCell cell(4, 3, 2, 1);
    uint32_t a = 0, b = 0, c = 0, d = 0;
    cell.GetIndices(a, b, c, d);
    // The indices are packed as decimal digits to check both values and order: (4, 3, 2, 1) gives
    // 4321.
    EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 4321u);
}

}  // namespace
