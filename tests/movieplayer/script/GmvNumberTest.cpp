/*
 * Tests the number helpers that scripts rely on: the special double values, integer-to-text in a
 * chosen radix, a 32-bit string-to-unsigned parse, and number-to-text formatting. Each table case
 * passes one input to one helper and checks the resulting text or value. For the parse, it also
 * checks how many characters were consumed.
 */
#include "movieplayer/script/GmvNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace {

std::string Text(int32_t value, int radix) {
    char buffer[64];
    // The 64-byte buffer easily holds 32 binary digits plus a sign, and the returned text is
    // copied into a string before the buffer goes out of scope.
    return GmvNumber::IntToText(value, buffer, sizeof(buffer), radix);
}

TEST(GmvNumber, SpecialValues) {
    // The test pins the exact bit pattern, so a NaN with a different sign or payload fails.
    EXPECT_EQ(std::bit_cast<uint64_t>(GmvNumber::NaN()), 0xFFF8000000000000ull);
    EXPECT_TRUE(std::isinf(GmvNumber::PositiveInfinity()));
    EXPECT_LT(GmvNumber::NegativeInfinity(), 0);
    // Movies read Number.MIN_VALUE as the smallest normal double, not the smallest denormal.
    EXPECT_EQ(GmvNumber::MinValue(), 2.2250738585072014e-308);
    EXPECT_EQ(std::fpclassify(GmvNumber::MinValue()), FP_NORMAL);
    EXPECT_EQ(GmvNumber::MaxValue(), 1.7976931348623157e308);
    EXPECT_TRUE(GmvNumber::IsNegativeZero(-0.0));
    EXPECT_FALSE(GmvNumber::IsPositiveZero(-0.0));
    EXPECT_TRUE(GmvNumber::IsPositiveZero(0.0));
}

TEST(GmvNumber, IntegerTexts) {
    const struct {
        int32_t value;
        int radix;
        const char* text;
    } cases[] = {
        {-1, 16, "ffffffff"}, {-1, 2, "11111111111111111111111111111111"}, {0, 2, "0"}, {8, 8, "10"},
        {255, 16, "ff"}, {-2147483647 - 1, 10, "-2147483648"}, {42, 7, "42"}, {-17, 10, "-17"}, {0, 16, "0"},
    };
    // In radix 2 and 16, negative values print as their 32-bit two's-complement pattern, while
    // radix 10 keeps the minus sign. Radix 7 gives decimal text: 42 would read 60 in base 7.
    for (const auto& c : cases) EXPECT_EQ(Text(c.value, c.radix), c.text) << c.value << " radix " << c.radix;
    char one[1];
    // A one-byte buffer only has room for the terminator, so both calls must give an empty text
    // rather than a cut-off one.
    EXPECT_STREQ(GmvNumber::IntToText(255, one, 1, 16), "");
    EXPECT_STREQ(GmvNumber::IntToText(8, one, 1, 8), "");
}

TEST(GmvNumber, StrToUL32SaturatesAt32Bits) {
    const struct {
        const char* text;
        int base;
        uint32_t value;
        size_t used;
    } cases[] = {
        {"0x1A", 0, 26, 4},
        {"0xFFFFFFFF", 0, 0xFFFFFFFFu, 10},
        {"0x100000000", 0, 0xFFFFFFFFu, 11},
        {"017", 8, 15, 3},
        {"019", 8, 1, 2},
        {"0x", 0, 0, 1},
        {"zz", 10, 0, 0},
        {"-5", 10, 0xFFFFFFFBu, 2},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(GmvNumber::StrToUL32(c.text, &end, c.base), c.value) << c.text;
        // The end pointer shows where parsing stopped. For "0x100000000" the value saturates but
        // all 11 characters are consumed. "019" in base 8 stops at the 9. "0x" with no hex digits
        // consumes only the 0. "zz" consumes nothing.
        EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
    }
}

std::string NumberText(double x, int r = 10) {
    char buffer[64];
    return GASNumberToText(x, buffer, sizeof(buffer), r);
}

// Movies print numbers with 14 significant digits and the three-digit exponents of the
// original's C library; scripts that build texts from numbers rely on both.
TEST(GmvNumber, NumberTextHasFourteenDigitsAndThreeDigitExponents) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1.0 / 3.0, "0.33333333333333"},
        {1e20, "1e+020"},
        {123456789012345.0, "1.2345678901234e+014"},
        {1e-7, "1e-007"},
        {2147483647.0, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {2147483648.0, "2147483648"},
        {0.5, "0.5"},
        {-0.0, "0"},
        {1e300, "1e+300"},
        {GmvNumber::NaN(), "NaN"},
        {GmvNumber::PositiveInfinity(), "Infinity"},
        {GmvNumber::NegativeInfinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberText(c.x), c.text) << c.text;
    // With radix -3, 3.14159 prints with three digits, as 3.14.
    EXPECT_EQ(NumberText(3.14159, -3), "3.14");
    // The fraction is dropped: 255.9 prints as 255, which is ff in hexadecimal.
    EXPECT_EQ(NumberText(255.9, 16), "ff");
    EXPECT_EQ(NumberText(-1, 2), "11111111111111111111111111111111");
}

}  // namespace
