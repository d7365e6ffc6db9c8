/*
 * Formats the probe's output fields and builds one text line for each packet sent or received.
 * RecvLine and SendLine both start from Head and then append named fields, read at fixed byte
 * offsets through QelPacketView. The layout is chosen by the category and sub-id packed into one
 * 16-bit id, and packets without a known layout keep only the head. Texts are converted to UTF-8
 * and quoted, and numbers print as decimal, through Hex32/Hex64, or through Dotted.
 */
#include "netprobe/NetProbeOutput.h"

#include <cstdio>

#include "game/character/QelCharBaseData.h"
#include "game/network/QelPacketView.h"
#include "platform/text/Unicode.h"

namespace netprobe {

// The result is always "0x" plus 8 zero-padded lower-case digits, e.g. 255 gives "0x000000ff";
// those 10 characters and the terminator fit the 16-byte buffer.
std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Same form with 16 digits (19 bytes with the terminator); the cast makes the argument match %llx
// whatever type uint64_t is.
std::string Hex64(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string Quoted(std::string_view utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 32) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string Quoted(const MoString& text) { return Quoted(plat::Utf16ToUtf8Lossy(text)); }

std::string Dotted(uint32_t a) {
    return std::to_string(a & 0xFF) + "." + std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 24);
}

namespace {

// The common prefix of every packet line: the verb, category/sub-id and the packet's length, e.g.
// "recv 12/3 88".
std::string Head(const char* verb, const QelPacketView& p) {
    return std::string(verb) + " " + std::to_string(p.Category()) + "/" + std::to_string(p.SubId()) + " " +
           std::to_string(p.Length());
}

// An 8-bit text field as the client reads it (its code page), printed as UTF-8.
std::string Text8(const QelPacketView& p, size_t offset, size_t bytes) {
    return plat::Utf16ToUtf8Lossy(p.Text8Field(offset, bytes));
}

}  // namespace

std::string RecvLine(const QelPacketView& p) {
    std::string line = Head("recv", p);
    // The category is the high byte and the sub-id the low one, so the case labels below read as
    // category << 8 | sub-id.
    const uint16_t id = uint16_t(p.Category() << 8 | p.SubId());
    // The shared form for result and error packets: the 32-bit value at offset 4 in hexadecimal
    // under the given name.
    auto code = [&](const char* name) { line += std::string(" ") + name + "=" + Hex32(p.U32(4)); };
    switch (id) {
    case 1 << 8 | 20:
        line += " type=" + std::to_string(p.U8(4)) + " build=" + Hex32(p.U32(5)) + " version=" + Hex32(p.U32(9)) +
                " gbd=" + Hex32(p.U32(13));
        break;
    case 1 << 8 | 30: line += " address=" + Dotted(p.U32(4)) + " port=" + std::to_string(p.U16(8)); break;
    case 3 << 8 | 20:
        line += " count=" + std::to_string(p.U8(4)) + " encrypt=" + std::to_string(p.U8(8)) +
                " decrypt=" + std::to_string(p.U8(6));
        break;
    case 11 << 8 | 3: code("code"); break;
    case 11 << 8 | 5: line += " flags=" + Hex64(p.U64(4)); break;
    case 11 << 8 | 255: code("code"); break;
    case 12 << 8 | 3: line += " id=" + std::to_string(p.U32(4)) + " name=" + Quoted(p.Utf16Field(8, 80)); break;
    case 12 << 8 | 4:
        line += " id=" + std::to_string(p.U32(4)) + " load=" + std::to_string(p.U32(8)) +
                " state=" + std::to_string(p.U8(12));
        break;
    case 12 << 8 | 11: line += " key=" + Hex32(p.U32(4)); break;
    case 12 << 8 | 255: code("code"); break;
    case 51 << 8 | 2: code("result"); break;
    case 51 << 8 | 13:
        line += " id=" + std::to_string(p.U32(4)) + " slot=" + std::to_string(p.U8(213)) +
                " level=" + std::to_string(p.U8(212)) + " name=" + Quoted(p.Utf16Field(16, 98));
        break;
    case 51 << 8 | 17:
        // The value runs from offset 36 to the packet's end; a packet of 36 bytes or fewer gives
        // an empty value instead of an underflowed size, e.g. length 50 gives 14 bytes.
        line += " name=" + Quoted(Text8(p, 4, 32)) + " value=" + Quoted(Text8(p, 36, p.Length() > 36 ? p.Length() - 36 : 0));
        break;
    case 51 << 8 | 23: line += " authority=" + std::to_string(p.U8(4)); break;
    case 51 << 8 | 24:
        line += " key=" + Hex32(p.U32(4)) + " level=" + std::to_string(p.U8(163)) + " name=" + Quoted(p.Utf16Field(20, QelCharBaseData::kNameUnits));
        break;
    case 51 << 8 | 26: line += " timer=" + std::to_string(p.U32(4)) + " time=" + std::to_string(p.U32(8)); break;
    case 51 << 8 | 32:
        line += " success=" + std::to_string(p.U8(4)) + " value=" + std::to_string(p.U32(5)) + " key=" + Hex32(p.U32(9));
        break;
    case 51 << 8 | 255: code("code"); break;
    case 63 << 8 | 2:
        line += " proto=" + Hex32(p.U32(4)) + " x=" + std::to_string(p.U16(8)) + " y=" + std::to_string(p.U16(10)) +
                " z=" + std::to_string(p.U16(12)) + " channel=" + std::to_string(p.U8(14)) +
                " admin=" + std::to_string(p.U8(15));
        break;
    case 2 << 8 | 11: line += " step=" + std::to_string(p.U32(4)); break;
    case 2 << 8 | 12: line += " exitcode=" + std::to_string(p.U32(4)); break;
    case 2 << 8 | 255: code("code"); break;
    default: break;
    }
    return line;
}

std::string SendLine(const QelPacketView& p, uint8_t startCategory, uint8_t startSubId) {
    std::string line = Head("send", p);
    const uint16_t id = uint16_t(p.Category() << 8 | p.SubId());
    // The game-start request is matched before the switch because its category and sub-id come
    // from the options; it shows only whether any byte at offsets 8 to 135 is nonzero, never their
    // contents.
    if (p.Category() == startCategory && p.SubId() == startSubId) {
        bool password = false;
        for (size_t i = 8; i < 136; ++i) password = password || p.U8(i) != 0;
        return line + " id=" + std::to_string(p.U32(4)) + " password=" + (password ? "1" : "0");
    }
    switch (id) {
    case 1 << 8 | 10:
        line += " key=" + Hex32(p.U32(4)) + " build=" + Hex32(p.U32(8)) + " version=" + Hex32(p.U32(12));
        break;
    case 11 << 8 | 20:
    case 11 << 8 | 11:
    case 51 << 8 | 252: line += " adapter=" + Hex64(p.U64(4)); break;
    case 11 << 8 | 1:
        line += " m=" + std::to_string(p.U8(4)) + " account=" + std::to_string(p.U8(5)) +
                " password=" + std::to_string(p.U8(6)) + " language=" + std::to_string(p.U8(7));
        break;
    case 11 << 8 | 4: line += " computer=" + Quoted(Text8(p, 4, 64)) + " mac=" + Quoted(Text8(p, 68, 16)); break;
    case 12 << 8 | 10: line += " id=" + std::to_string(p.U32(4)); break;
    case 51 << 8 | 25: line += " key=" + Hex32(p.U32(4)) + " time=" + std::to_string(p.U32(8)); break;
    default: break;
    }
    return line;
}

}  // namespace netprobe
