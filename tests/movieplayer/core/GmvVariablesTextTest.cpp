// Variables files as text: byte-order marks, percent-decoding, and hostile bytes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "movieplayer/core/GmvVariablesText.h"

namespace {

// A UTF-16 mark in either byte order is dropped and the rest is turned into UTF-8; a UTF-8 mark is
// simply dropped. A lone odd byte after a UTF-16 mark is lost, and one 0xFE byte is too short to
// be a mark and stays as it is.
TEST(VariablesText, ByteOrderMarks) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{0xFF, 0xFE, 'a', 0, '=', 0, 0xE9, 0}, "a=\xC3\xA9"},
        {{0xFE, 0xFF, 0, 'a', 0, '=', 0x4E, 0x2D}, "a=\xE4\xB8\xAD"},
        {{0xEF, 0xBB, 0xBF, 'x', '=', '1'}, "x=1"},
        {{'x', '=', '1'}, "x=1"},
        {{0xFF, 0xFE, 'a', 0, 'b'}, "a"},  // odd last byte
        {{0xFE}, "\xFE"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GmvDecodeVariablesText(c.bytes.data(), c.bytes.size()), c.text);
}

// Hex digits of either case decode, and '+' is left alone. A '%' not followed by two hex digits is
// kept as written; in "%%41" the first '%' stays and the second starts the %41 escape.
TEST(VariablesText, PercentDecoding) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a=%41%62", "a=Ab"}, {"a=b+c", "a=b+c"}, {"%4a%4A", "JJ"}, {"100%", "100%"}, {"%4", "%4"},
        {"%zz%41", "%zzA"}, {"%%41", "%A"}, {"%25", "%"},
    };
    for (const Case& c : cases) EXPECT_EQ(GmvPercentDecode(c.in), c.out) << c.in;
}

// A fixed seed makes the 500 rounds repeatable. Each input is 0 to 39 bytes, about a quarter of
// them '%', and in half the rounds with at least three bytes the first three are overwritten with
// one of the marks.
TEST(VariablesText, SeededCorruptFiles) {
    std::mt19937 random(77);
    const uint8_t marks[][3] = {{0xFF, 0xFE, 0}, {0xFE, 0xFF, 0}, {0xEF, 0xBB, 0xBF}};
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(random() % 40);
        for (uint8_t& b : bytes) b = uint8_t(random() % 4 == 0 ? '%' : random());
        if (random() % 2 && bytes.size() >= 3) {
            const uint8_t* mark = marks[random() % 3];
            std::copy(mark, mark + 3, bytes.begin());
        }
        // An exact-size copy so that any read past the end is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        const std::string text = GmvDecodeVariablesText(exact.get(), bytes.size());
        // The decoded text must never be more than twice the input length.
        EXPECT_LE(text.size(), bytes.size() * 2);
    }
}

}  // namespace
