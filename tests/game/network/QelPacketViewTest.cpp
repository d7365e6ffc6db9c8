// The bounded packet view: lengths, unaligned reads, and texts that stop at the field, the
// packet or a zero.
#include "game/network/QelPacketView.h"

#include <gtest/gtest.h>

#include "game/network/NetTestSupport.h"

namespace {

using namespace nettest;

TEST(QelPacketView, LengthIsTheSmallerOfHeaderAndBuffer) {
    struct Case {
        Bytes bytes;
        size_t length;
        uint8_t flags;
    };
    const Case cases[] = {
        {{0x08, 0x20, 1, 2, 0, 0, 0, 0}, 8, 1},     // flags 1, length 8
        {{0x10, 0xE0, 1, 2, 0, 0, 0, 0}, 8, 7},     // header says 16, buffer holds 8
        {{0x06, 0x00, 1, 2, 0, 0, 0, 0}, 6, 0},     // the rest of the buffer is not the packet's
        {{0x08}, 0, 0},                             // no header word
    };
    for (const Case& c : cases) {
        const QelPacketView v(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(v.Length(), c.length);
        EXPECT_EQ(v.Flags(), c.flags);
    }
}

TEST(QelPacketView, ReadsAtUnalignedOffsetsAndNothingPastTheLength) {
    Bytes b = MakePacket(52, 9, {0, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x00, 0x00, 0x80, 0x3F});
    b.push_back(0xAA);  // slack behind the packet
    b.push_back(0xAA);
    const QelPacketView v(b.data(), b.size());
    EXPECT_EQ(v.Category(), 52);
    EXPECT_EQ(v.SubId(), 9);
    EXPECT_EQ(v.U32(5), 0x12345678u);
    EXPECT_EQ(v.I8(9), -1);
    EXPECT_EQ(v.F32(10), 1.0f);
    EXPECT_TRUE(v.Has(10, 4));
    EXPECT_FALSE(v.Has(11, 4));
    EXPECT_EQ(v.U32(11), 0u);  // would reach into the slack
    EXPECT_EQ(v.U8(14), 0u);
    ByteReader cursor = v.Cursor(12);
    cursor.U16();
    EXPECT_TRUE(cursor.Ok());
    cursor.U8();
    EXPECT_FALSE(cursor.Ok());
}

TEST(QelPacketView, TextsStopAtTheFieldThePacketOrAZero) {
    // "AB\0C" in a field of 4, then a count of 3 with "xyz", then "end" to the end.
    Bytes payload;
    for (const char16_t c : u"AB") Put16(payload, c);  // A, B and the zero
    Put16(payload, u'C');
    Put16(payload, 3);
    for (const char16_t c : std::u16string(u"xyz")) Put16(payload, c);
    for (const char16_t c : std::u16string(u"end")) Put16(payload, c);
    const Bytes b = MakePacket(94, 1, payload);
    const QelPacketView v(b.data(), b.size());
    EXPECT_EQ(v.Utf16Field(4, 4), u"AB");
    EXPECT_EQ(v.Utf16Field(4, 1), u"A");
    EXPECT_EQ(v.CountedUtf16(12, 100), u"xyz");
    EXPECT_EQ(v.CountedUtf16(12, 2), u"xy");
    EXPECT_EQ(v.Utf16ToEnd(20), u"end");
    EXPECT_EQ(v.Utf16Field(20, 50), u"end");  // the packet ends first
    EXPECT_EQ(v.Utf16Field(40, 2), u"");

    ByteReader cursor = v.Cursor(4);
    EXPECT_EQ(QelPacketView::ReadUtf16Field(cursor, 4), u"AB");
    EXPECT_EQ(cursor.Offset(), 12u);  // past the whole field
    EXPECT_EQ(QelPacketView::ReadCountedUtf16(cursor, 10), u"xyz");
    EXPECT_TRUE(cursor.Ok());
    EXPECT_EQ(QelPacketView::ReadUtf16Field(cursor, 5), u"end");
    EXPECT_FALSE(cursor.Ok());  // the field runs past the packet

    // A count larger than what the packet holds.
    Bytes counted;
    Put16(counted, 60000);
    Put16(counted, u'q');
    const Bytes c = MakePacket(94, 2, counted);
    ByteReader r = QelPacketView(c.data(), c.size()).Cursor(4);
    EXPECT_EQ(QelPacketView::ReadCountedUtf16(r, 100), u"q");
    EXPECT_FALSE(r.Ok());
}

TEST(QelPacketView, EightBitFieldsConvertFromTheirCodePage) {
    // "Hi" then the Korean syllable GA (0xB0 0xA1 in code page 949), zero-padded to 8.
    const Bytes b = MakePacket(56, 1, {'H', 'i', 0xB0, 0xA1, 0, 'x', 0, 0});
    const QelPacketView v(b.data(), b.size());
    EXPECT_EQ(v.Text8Field(4, 8, QelPacketView::CodePage::Cp949), u"Hi\uAC00");
    EXPECT_EQ(v.Text8Field(4, 2), u"Hi");
    EXPECT_EQ(v.Text8Field(9, 20), u"x");  // the packet ends first
}

}  // namespace
