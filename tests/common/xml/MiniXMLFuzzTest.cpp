// Truncated and bit-flipped documents, as UTF-8 and as UTF-16: decoding and parsing stop at
// the end of the text, whatever the bytes are.
#include <gtest/gtest.h>

#include <random>

#include "common/xml/MiniXML.h"
#include "platform/text/Unicode.h"

namespace {

// Counts a node plus all its descendants by recursing through every child, and looks up each
// child's name attribute so that attribute storage built from damaged input is read as well; both
// results are discarded apart from the recursion.
size_t CountNodes(MiniXMLNode& node) {
    size_t n = 1;
    for (MiniXMLIterator it = node.Begin(); it.IsValid(); MiniXMLNode::Next(it)) {
        MiniXMLNode::GetAttribute(it.Get(), u"name");
        n += CountNodes(*it.Get());
    }
    return n;
}

TEST(MiniXMLFuzz, DamagedDocumentsParseSafely) {
    const std::u16string text =
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- 효과음 -->\n"
        u"<sounds kind=ui>\n  <sound name=\"검 휘두르기\" file='a.wav' loop=true/>\n"
        u"  <group id=\"2\">text &lt;here&gt;<sound name=\"b\"/></group>\n</sounds>\n";
    // The UTF-8 copy starts with the three-byte mark EF BB BF.
    const std::string utf8 = "\xEF\xBB\xBF" + *plat::Utf16ToUtf8(text);
    std::string utf16 = "\xFF\xFE";
    // Each UTF-16 code unit goes out low byte first, after the FF FE mark.
    for (char16_t c : text) utf16 += std::string{char(c & 0xff), char(c >> 8)};
    // A fixed seed makes the 2000 damaged inputs the same on every run.
    std::mt19937 rng(31337);
    size_t parsed = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string bytes = i % 2 ? utf8 : utf16;
        if (rng() % 4 == 0) {
            // One input in four is cut to a random length from zero to one byte short of the
            // whole.
            bytes.resize(rng() % bytes.size());
        } else {
            // The others get one to six single-bit flips at random positions.
            for (int flips = 1 + int(rng() % 6); flips > 0; --flips)
                bytes[rng() % bytes.size()] ^= char(1u << (rng() % 8));
        }
        const MoString decoded =
            MiniXMLDecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        MiniXMLDoc doc;
        parsed += doc.ParseAll(decoded);
        CountNodes(doc.Root());
    }
    // ParseAll's result is counted, so both bounds together require that damage makes some parses
    // fail while some still succeed.
    EXPECT_GT(parsed, 0u);
    EXPECT_LT(parsed, 2000u);
}

}  // namespace
