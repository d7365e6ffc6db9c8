/*
 * TestServerScript is tested on its own. A text with each single-server step kind round-trips
 * through Parse and Describe, with whole-line and trailing "#" comments dropped. Each kind of
 * malformed line yields a fixed "line N: ..." message. Then 2000 damaged copies of a valid script
 * must each either parse or come back with a non-empty error.
 */
#include "testserver/TestServerScript.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(TestServerScript, TextFormRoundTrips) {
    const std::string text =
        "# login\n"
        "accept\n"
        "expect 3 10 0102ff   # key change\n"
        "expect-any 11 1\n"
        "expect-length 11 4 84\n"
        "send 3 20 - 5\n"
        "send-stream 0300\n"
        "send-wire abcdef\n"
        "delay 20\n"
        "gate 7\n"
        "close\n"
        "reset\n"
        "expect-closed\n"
        "read-until-closed\n";
    TestServerScript script;
    std::string error;
    ASSERT_TRUE(TestServerScript::Parse(text, &script, &error)) << error;
    // The text has 14 lines, but "# login" is a whole-line comment, so 13 steps remain.
    ASSERT_EQ(script.Steps().size(), 13u);
    const char* lines[] = {"accept", "expect 3 10 0102ff", "expect-any 11 1", "expect-length 11 4 84",
                           "send 3 20 - 5", "send-stream 0300", "send-wire abcdef", "delay 20", "gate 7",
                           "close", "reset", "expect-closed", "read-until-closed"};
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(TestServerScript::Describe(script.Steps()[i]), lines[i]);
    EXPECT_EQ(script.Steps()[1].bytes, (std::vector<uint8_t>{1, 2, 0xFF}));
    // The 5 is the flags field of "send 3 20 - 5".
    EXPECT_EQ(script.Steps()[4].value, 5u);
}

struct BadLine {
    const char* text;
    const char* error;
};
// 256 overflows a byte. "0g" is not hex, and "012" has an odd number of digits. Lengths 3 and 4097
// are refused while 84 passes. Flags 8 are refused while 5 passes. send-wire needs real bytes, not
// "-". A delay cannot be negative.
const BadLine kBadLines[] = {
    {"expect 3 10\n", "line 1: unknown step or wrong number of fields"},
    {"accept\nexpect 256 1 -\n", "line 2: bad category or sub-id"},
    {"expect 3 1 0g\n", "line 1: bad payload"},
    {"expect 3 1 012\n", "line 1: bad payload"},
    {"expect-length 1 1 3\n", "line 1: bad length"},
    {"expect-length 1 1 4097\n", "line 1: bad length"},
    {"send 1 1 - 8\n", "line 1: bad flags"},
    {"send-wire -\n", "line 1: bad bytes"},
    {"delay -5\n", "line 1: bad delay"},
    {"dance\n", "line 1: unknown step or wrong number of fields"},
};

TEST(TestServerScript, BadLinesAreNamed) {
    for (const BadLine& b : kBadLines) {
        TestServerScript script;
        std::string error;
        EXPECT_FALSE(TestServerScript::Parse(b.text, &script, &error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
}

TEST(TestServerScript, HostileTextNeverCrashes) {
    const std::string good = "accept\nexpect 3 10 0102\nsend 3 20 aabb 1\ndelay 5\nexpect-closed\n";
    // The fixed seed 7 makes all 2000 damaged texts the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        // Odd rounds cut the text to a random shorter length, possibly empty. Even rounds
        // overwrite three random positions of the full text with random bytes.
        if (round % 2) {
            text.resize(rng() % text.size());
        } else {
            for (int f = 0; f < 3; ++f) text[rng() % text.size()] = char(rng());
        }
        TestServerScript script;
        std::string error;
        if (!TestServerScript::Parse(text, &script, &error)) {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
