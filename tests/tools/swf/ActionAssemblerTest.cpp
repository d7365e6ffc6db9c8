/*
 * Tests the SWF action assembler and disassembler against hand-written byte layouts, exact error
 * texts, and round trips. Asm and AssembleText's failure twin AsmError expect success or failure,
 * and a failure must leave no partial output. swftest::WalkActions splits assembled bytes into
 * records with an offset, code and length, which the tests use to find fields such as jump targets
 * and body sizes. The round-trip tests require that Disassemble's text assembles back to the same
 * bytes, for clean programs, for malformed records and for randomly truncated or bit-flipped
 * blocks, while damaged assembler text must only fail with a message.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestWalker.h"
#include "swf/ActionAssembler.h"
#include "swf/ActionDisassembler.h"

using namespace swf;
using swftest::Hex;
using swftest::ToHex;

namespace {

// Uses EXPECT, not ASSERT, so on failure the test goes on with whatever bytes were written, after
// printing the error and the text.
std::vector<uint8_t> Asm(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(AssembleText(text, out, error)) << error << "\n" << text;
    return out;
}

// Besides failing, assembly must leave out empty, so a caller never sees a half-written block.
std::string AsmError(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(AssembleText(text, out, error)) << text;
    EXPECT_TRUE(out.empty());
    return error;
}

// Action codes below 0x80 have no length field in SWF, so each listed code must have a name and
// assemble to that one byte.
const uint8_t kShortCodes[] = {
    0x00, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x17, 0x18, 0x1C, 0x1D, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
    0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3A, 0x3B,
    0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
    0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x60, 0x61, 0x62, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69};

}  // namespace

TEST(ActionAssembler, EveryShortActionIsOneByte) {
    for (uint8_t code : kShortCodes) {
        const char* name = ActionName(code);
        ASSERT_NE(name, nullptr) << int(code);
        EXPECT_EQ(Asm(name), std::vector<uint8_t>{code}) << name;
    }
}

TEST(ActionAssembler, EveryLongActionHasItsLayout) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Long actions are the code, a little-endian 16-bit payload length, then the payload. For
    // "GotoFrame 258": 81, then length 02 00, then the frame 02 01, which is 0x0102 = 258. In
    // "WaitForFrame 5 L", the last byte 01 counts the one action (Stop) between the record and L.
    const Case cases[] = {
        {"GotoFrame 258", "81 02 00 02 01"},
        {"GetURL \"u\" \"t\"", "83 04 00 75 00 74 00"},
        {"StoreRegister 3", "87 01 00 03"},
        {"ConstantPool \"a\" \"bc\"", "88 07 00 02 00 61 00 62 63 00"},
        {"WaitForFrame 5 L\nStop\nL:", "8A 03 00 05 00 01 07"},
        {"SetTarget \"_root.a\"", "8B 08 00 5F 72 6F 6F 74 2E 61 00"},
        {"GoToLabel \"x\"", "8C 02 00 78 00"},
        {"WaitForFrame2 L\nL:", "8D 01 00 00"},
        {"DefineFunction2 \"f\" 3 5 (r:1 \"a\", \"b\") {\nStop\n}",
         "8E 0F 00 66 00 02 00 03 05 00 01 61 00 00 62 00 01 00 07"},
        {"Try \"e\" {\nStop\n} catch {\nPlay\n} finally {\n}", "8F 09 00 03 01 00 01 00 00 00 65 00 07 06"},
        {"Try r:2 {\n}", "8F 08 00 04 00 00 00 00 00 00 02"},
        {"With {\nPop\n}", "94 02 00 01 00 17"},
        {"Push 1", "96 05 00 07 01 00 00 00"},
        {"Jump L\nL:", "99 02 00 00 00"},
        {"GetURL2 66", "9A 01 00 42"},
        {"DefineFunction \"g\" (\"x\") {\n}", "9B 08 00 67 00 01 00 78 00 00 00"},
        {"If L\nL:", "9D 02 00 00 00"},
        {"Call", "9E 00 00"},
        {"GotoFrame2 1", "9F 01 00 01"},
        {"GotoFrame2 3 7", "9F 03 00 03 07 00"},
        // Codes the player ignores, short and long, and a record whose length says more than
        // its payload holds.
        {"Raw 0x01", "01"},
        {"ToggleQuality", "08"},
        {"Raw 0x5A", "5A"},
        {"Raw 0xC0 \"0A0B\"", "C0 02 00 0A 0B"},
        {"Raw 0x96 \"00\" len=9", "96 09 00 00"},
        {"Bytes \"960500\"", "96 05 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToHex(Asm(c.text)), c.bytes) << c.text;
}

TEST(ActionAssembler, PushWritesEveryValueType) {
    // Type 6 is a double, stored as its high 32-bit word then its low word, each little-endian:
    // 1.0 is 0x3FF0000000000000, which gives 00 00 F0 3F 00 00 00 00.
    EXPECT_EQ(ToHex(Asm("Push 1.0")), "96 09 00 06 00 00 F0 3F 00 00 00 00");
    // The type bytes are 0 string, 1 float, 2 null, 3 undefined, 4 register, 5 boolean, 7 32-bit
    // integer (-2 is FE FF FF FF), 8 one-byte pool index and 9 two-byte pool index.
    EXPECT_EQ(ToHex(Asm("Push \"a\", 1.5f, null, undefined, r:3, true, false, -2, c8:4, c16:5")),
              "96 1A 00 00 61 00 01 00 00 C0 3F 02 03 04 03 05 01 05 00 07 FE FF FF FF 08 04 09 05 00");
    // d: gives a double's raw bits, so a NaN with a chosen payload is kept.
    EXPECT_EQ(ToHex(Asm("Push -Infinity, d:0x7FF8000000000001")),
              "96 12 00 06 00 00 F0 FF 00 00 00 00 06 00 00 F8 7F 01 00 00 00");
}

// Pooled strings become type 8 with a one-byte index below 256 and type 9 with two bytes from 256
// on. "s299" is index 0x12B, written 09 2B 01; "other" is not in the pool and stays an inline
// string, and str: forces "s1" inline too.
TEST(ActionAssembler, PooledStringsSwitchToSixteenBitIndexesAt256) {
    std::string text = "ConstantPool";
    for (int i = 0; i < 300; ++i) text += " \"s" + std::to_string(i) + "\"";
    text += "\nPush \"s0\", \"s255\", \"s256\", \"s299\", \"other\", str:\"s1\"\n";
    const std::vector<uint8_t> bytes = Asm(text);
    size_t at = 0;
    std::vector<swftest::ActionRecord> recs;
    std::string error;
    ASSERT_TRUE(swftest::WalkActions(bytes.data(), bytes.size(), &recs, error)) << error;
    ASSERT_EQ(recs.size(), 2u);
    // + 3 skips the Push record's code and length, leaving only its values.
    at = recs[1].offset + 3;
    EXPECT_EQ(ToHex({bytes.begin() + long(at), bytes.end()}),
              "08 00 08 FF 09 00 01 09 2B 01 00 6F 74 68 65 72 00 00 73 31 00");
}

TEST(ActionAssembler, LabelsForwardAndBackward) {
    // Back: from the end of the If (offset 6) to 0 is -6; forward: from 11 to 12 is +1.
    EXPECT_EQ(ToHex(Asm("top:\nPlay\nIf top\nJump end\nStop\nend:")), "06 9D 02 00 FA FF 99 02 00 01 00 07");
    // A forward jump over 32767 one-byte Stops needs offset 32767, the largest that fits; one more
    // Stop below makes 32768.
    std::string far = "Jump end\n";
    for (int i = 0; i < 32767; ++i) far += "Stop\n";
    far += "end:\n";
    EXPECT_EQ(Asm(far).size(), 5u + 32767u);
    // substr(9) drops the leading "Jump end\n", so this Jump skips 32768 bytes; the error is
    // reported at the Jump's line and column.
    EXPECT_EQ(AsmError("Jump end\nStop\n" + far.substr(9)), "1:1: Jump offset 32768 is beyond 16 bits");
    // The If's end falls at 32763 + 5 = 32768, so jumping back to 0 needs -32768, which fits; the
    // extra Stop below makes -32769.
    std::string back = "top:\n";
    for (int i = 0; i < 32763; ++i) back += "Stop\n";
    EXPECT_EQ(Asm(back + "If top").size(), 32763u + 5u);
    EXPECT_EQ(AsmError(back + "Stop\nIf top"), "32766:1: If offset -32769 is beyond 16 bits");
    EXPECT_EQ(AsmError("Jump nowhere"), "1:1: unknown label 'nowhere'");
    // The duplicate is reported where it is defined the second time.
    EXPECT_EQ(AsmError("a:\na:"), "2:1: label 'a' defined twice");
}

TEST(ActionAssembler, BodiesCoverExactlyTheirBlocks) {
    // Nests a DefineFunction2 and a Try inside a DefineFunction, then a With, so each body size
    // can be checked on its own.
    const std::vector<uint8_t> bytes = Asm(
        "DefineFunction \"outer\" () {\n"
        "  Push 1\n"
        "  DefineFunction2 \"inner\" 2 1 () {\n"
        "    Stop\n"
        "  }\n"
        "  Try \"e\" {\n"
        "    Play\n"
        "  } catch {\n"
        "    Stop\n"
        "    Stop\n"
        "  } finally {\n"
        "    Pop\n"
        "  }\n"
        "}\n"
        "With {\n"
        "  Play\n"
        "}\n"
        "End\n");
    std::vector<swftest::ActionRecord> recs;
    std::string error;
    ASSERT_TRUE(swftest::WalkActions(bytes.data(), bytes.size(), &recs, error)) << error;
    // Reads a little-endian 16-bit field at a byte offset.
    auto u16 = [&](size_t at) { return size_t(bytes[at] | bytes[at + 1] << 8); };
    // outer: its body runs from its end to the With record.
    const size_t outerEnd = recs[0].offset + 3 + recs[0].length;
    // The last three records are With, Play and End, so the With is third from the end.
    const size_t with = recs[recs.size() - 3].offset;
    EXPECT_EQ(bytes[with], 0x94);
    EXPECT_EQ(u16(outerEnd - 2), with - outerEnd);
    // inner covers its one Stop.
    const swftest::ActionRecord& inner = recs[2];
    EXPECT_EQ(inner.code, 0x8E);
    EXPECT_EQ(u16(inner.offset + 3 + inner.length - 2), 1u);
    // Try: 1 byte of try body, 2 of catch, 1 of finally.
    const swftest::ActionRecord& tr = recs[4];
    EXPECT_EQ(tr.code, 0x8F);
    // Try's flags byte comes first; 3 means it has both a catch and a finally block. The try,
    // catch and finally sizes follow as 16-bit fields.
    EXPECT_EQ(bytes[tr.offset + 3], 3);
    EXPECT_EQ(u16(tr.offset + 4), 1u);
    EXPECT_EQ(u16(tr.offset + 6), 2u);
    EXPECT_EQ(u16(tr.offset + 8), 1u);
    // The With's size comes right after its length field and covers its one Play.
    EXPECT_EQ(u16(with + 3), 1u);
    EXPECT_EQ(bytes.back(), 0x00);

    std::string big = "With {\n";
    for (int i = 0; i < 65536; ++i) big += "Stop\n";
    // 65536 one-byte Stops overflow the 16-bit body size, and the error points at the With.
    EXPECT_EQ(AsmError(big + "}"), "1:1: With body of 65536 bytes is beyond 65535");
    EXPECT_EQ(AsmError("With {"), "1:1: With body not closed");
    EXPECT_EQ(AsmError("}"), "1:1: '}' without an open body");
    EXPECT_EQ(AsmError("With {\n} catch {\n}"), "2:1: 'catch' outside a Try");
}

// Line and column both start at 1; the column points at the token that failed.
TEST(ActionAssembler, TextErrorsCarryLineAndColumn) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"Stop\n  Frobnicate", "2:3: unknown action 'Frobnicate'"},
        {"Push", "1:5: expected a value"},
        {"Push \"abc", "1:6: string without its closing quote"},
        {"GotoFrame 70000", "1:11: a frame out of range"},
        {"Push 1 2", "1:8: unexpected '2' at the end of the line"},
        {"Raw 0x06 \"00\"", "1:1: a short action has no payload"},
        {"WaitForFrame 1 L\nL:", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        // The return value is ignored here; only the error text is compared.
        AssembleText(c.text, out, error);
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The disassembler names labels L0, L1 and so on, indents bodies by four spaces, and writes Raw
// for a code it has no name for.
TEST(ActionDisassembler, ListsActionsWithLabelsAndBraces) {
    const std::vector<uint8_t> bytes = Asm(
        "ConstantPool \"x\"\n"
        "top:\n"
        "Push \"x\", str:\"x\", 1.5, 2, c8:7\n"
        "If top\n"
        "DefineFunction \"f\" (\"a\") {\n"
        "  Return\n"
        "}\n"
        "Raw 0x02\n"
        "End\n");
    EXPECT_EQ(Disassemble(bytes),
              "ConstantPool \"x\"\n"
              "L0:\n"
              "Push \"x\", str:\"x\", 1.5, 2, c8:7\n"
              "If L0\n"
              "DefineFunction \"f\" (\"a\") {\n"
              "    Return\n"
              "}\n"
              "Raw 0x02\n"
              "End\n");
}

// Takes in numeric jumps, repeated pool strings, an empty function name, nested With blocks,
// special doubles, string escapes and a bare Bytes block, none of which may change on the way
// through.
TEST(ActionDisassembler, RoundTripGivesIdenticalBytes) {
    const char* programs[] = {
        "Push \"a\"\nGetVariable\nTrace\nEnd",
        "ConstantPool \"a\" \"b\" \"a\"\nPush \"a\", \"b\", c8:2, c16:1, str:\"a\", \"c\"\nEnd",
        "top:\nPush true\nIf end\nJump top\nend:\nEnd",
        "Jump 7\nJump -3\nStop",
        "WaitForFrame 3 L\nPlay\nStop\nL:\nWaitForFrame2 M\nM:",
        "DefineFunction2 \"f\" 4 0x1FF (r:1 \"a\", \"b\", r:3 \"c\") {\n  Push r:1\n  Return\n}\nEnd",
        "DefineFunction \"\" () {\n}\nPop",
        "Try \"e\" {\nThrow\n} catch {\nTrace\n}\nTry r:1 {\n} finally {\nStop\n}\nTry {\n}",
        "With {\n  With {\n    Stop\n  }\n}",
        "Push 1.0, -0.0, 1e300, 0.1, NaN, Infinity, 3.25f, b:7, r:0\nGotoFrame2 2 5\nGetURL2 0",
        "Raw 0xC1 \"010203\"\nRaw 0x3A\nRaw 0x96 \"\" len=0\nRaw 0x9B \"00\"",
        "Push \"tab\\tquote\\\"back\\\\\\x01\"\nEnd",
        "Bytes \"9605\"",
    };
    for (const char* p : programs) {
        const std::vector<uint8_t> first = Asm(p);
        const std::string text = Disassemble(first);
        std::vector<uint8_t> second;
        std::string error;
        ASSERT_TRUE(AssembleText(text, second, error)) << error << "\n" << text;
        EXPECT_EQ(ToHex(second), ToHex(first)) << p << "\n---\n" << text;
    }
}

TEST(ActionDisassembler, MalformedRecordsStayByteExact) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    // A record that cannot be read as its code becomes Bytes when its length runs past the block,
    // or Raw with its payload otherwise; the records after it are still listed. A jump into the
    // middle of a record stays a number, because there is no label to name.
    const Case cases[] = {
        // A length that runs past the block, a string without its terminator, a function body
        // that leaves the block, a jump into the middle of a record, a Try with unknown flags.
        {"96 09 00 07 01", "Bytes \"9609000701\"\n"},
        {"83 02 00 61 62", "Raw 0x83 \"6162\"\n"},
        {"9B 05 00 00 00 00 09 00 07", "Raw 0x9B \"0000000900\"\nStop\n"},
        {"99 02 00 FE FF 07", "Jump -2\nStop\n"},
        {"8F 08 00 08 00 00 00 00 00 00 00", "Raw 0x8F \"0800000000000000\"\n"},
        {"96 00 00", "Raw 0x96 \"\"\n"},
        {"96 02 00 0A 00", "Raw 0x96 \"0A00\"\n"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Hex(c.bytes);
        const std::string text = Disassemble(bytes);
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_EQ(ToHex(Asm(text)), ToHex(bytes)) << c.bytes;
    }
}

// Any bytes at all disassemble to text that assembles back to the same bytes.
TEST(ActionDisassembler, ArbitraryBytesRoundTrip) {
    // A fixed seed so a failing round can be replayed.
    std::mt19937 rng(1234);
    const std::vector<uint8_t> seed = Asm(
        "ConstantPool \"a\" \"b\"\nPush \"a\", 1, 2.5, null\nDefineFunction \"f\" (\"x\") {\nPush r:1\nReturn\n}\n"
        "Try \"e\" {\nStop\n} catch {\nPlay\n}\ntop:\nIf top\nWaitForFrame 1 next\nWith {\nPop\n}\nnext:\nEnd");
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = seed;
        // Every third round cuts the block to a random length from 0 to its full size; the others
        // flip one to four random bits.
        if (round % 3 == 0) {
            bytes.resize(rng() % (bytes.size() + 1));
        } else {
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        }
        const std::string text = Disassemble(bytes);
        std::vector<uint8_t> again;
        std::string error;
        ASSERT_TRUE(AssembleText(text, again, error)) << error << "\n" << text;
        // ASSERT stops at the first round that fails, with its text shown.
        ASSERT_EQ(ToHex(again), ToHex(bytes)) << text;
    }
}

// Truncated and bit-flipped assembler text gives an error or a success, never a crash.
TEST(ActionAssembler, DamagedTextNeverCrashes) {
    const std::string text =
        "ConstantPool \"a\" \"b\"\nloop:\nPush \"a\", 1.5, r:2, c16:1\nIf loop\n"
        "DefineFunction2 \"f\" 3 1 (r:1 \"p\") {\n  Try \"e\" {\n    Throw\n  } catch {\n  }\n}\n"
        "Raw 0xC0 \"00FF\" len=3\nWaitForFrame 2 loop\nEnd\n";
    // A fixed seed; odd rounds cut the text to a random length, even rounds flip one bit of one
    // character.
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        std::string t = text;
        if (round % 2)
            t.resize(rng() % (t.size() + 1));
        else
            t[rng() % t.size()] ^= char(1u << (rng() % 8));
        std::vector<uint8_t> out;
        std::string error;
        // A failure must come with a message and no output; a success is only required not to
        // crash.
        if (!AssembleText(t, out, error)) {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(out.empty());
        }
    }
}
