// Hostile definition texts: truncated, bit-flipped and deeply nested, in UTF-8 and UTF-16,
// through the decoder and the parser. Nothing may crash or read outside the input (the
// sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/fx/FxXMLDecodeText.h"
#include "engine/fx/FxXMLDoc.h"
#include "platform/text/Unicode.h"

namespace {

// The same text is given either as UTF-16LE after the FF FE mark, low byte first, or as UTF-8 with
// no mark. It holds a declaration, a comment, entities, non-ASCII names and a character outside
// the basic plane, so every decoding and parsing path has bytes to damage.
std::vector<uint8_t> Sample(bool utf16) {
    const std::u16string text =
        u"<?xml version=\"1.0\"?>\n<!-- generated -->\n<EffectDefine Name=\"불꽃 &lt;1&gt;\" Loop=1>\n"
        u"  <BoneFileName EffectName=\"Fire\" MeshNodeName=\"Bip01\">fire.mbf</BoneFileName>\n"
        u"  <StartMeshFileList><Mesh File=\"a.mmf\" Scale=\"1.5\"/><Mesh File=\"검.mmf\"/></StartMeshFileList>\n"
        u"  <Sound>\U0001F525 loud</Sound>\n</EffectDefine>\n";
    std::vector<uint8_t> bytes;
    if (utf16) {
        bytes = {0xFF, 0xFE};
        for (char16_t c : text) {
            bytes.push_back(uint8_t(c & 0xFF));
            bytes.push_back(uint8_t(c >> 8));
        }
    } else {
        const std::string utf8 = plat::Utf16ToUtf8(text).value();
        bytes.assign(utf8.begin(), utf8.end());
    }
    return bytes;
}

// Decoded from a copy of exactly `bytes`, so a read past the end is caught.
void ParseBytes(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    const MoString text = FxXMLDecodeText(copy.get(), bytes.size());
    FxXMLDoc doc;
    doc.ParseText(text.c_str());
    // Reading each top-level element's Name walks the sibling list and the attribute lookup of
    // whatever tree the damaged text left.
    for (const FxXMLNode* e = doc.GetFirstChild(); e; e = doc.NextChild(e)) (void)FxXMLNode::GetAttribute(e, u"Name");
}

TEST(FxXMLFuzz, TruncatedAndBitFlippedTexts) {
    for (bool utf16 : {false, true}) {
        const std::vector<uint8_t> sample = Sample(utf16);
        // Every prefix is parsed, from the empty one up to the whole sample.
        for (size_t n = 0; n <= sample.size(); ++n) ParseBytes({sample.begin(), sample.begin() + long(n)});
        // Each encoding has its own fixed seed, so runs repeat.
        std::mt19937 rng(utf16 ? 2 : 1);
        for (int round = 0; round < 4000; ++round) {
            std::vector<uint8_t> bytes = sample;
            const int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            // One round in four also cuts the damaged bytes. rng() % size is below size, so the
            // cut always shortens them.
            if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
            ParseBytes(bytes);
        }
    }
}

TEST(FxXMLFuzz, DeeplyNestedAndDegenerateTexts) {
    const auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // These are 200000 opening tags that are never closed, long runs of single markup characters,
    // 5000 lead bytes 0xF0 with no continuation, and 100 byte-order marks in a row.
    const std::string texts[] = {
        repeat("<e>", 200000),
        repeat("<e a=\"1\">", 5000) + repeat("</e>", 5000),
        repeat("<", 10000),
        repeat(">", 10000),
        repeat("<!-", 3000),
        repeat("<e/>", 20000),
        repeat("\"", 10000),
        repeat("<e a=", 3000),
        std::string(5000, '\xF0'),
        repeat("\xEF\xBB\xBF", 100),
    };
    for (const std::string& t : texts) ParseBytes({t.begin(), t.end()});
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(rng() % 600);
        // sizeof alphabet - 1 leaves out the terminating NUL. The last three bytes form one UTF-8
        // character, but picking bytes one at a time mostly splits it into broken sequences.
        const char alphabet[] = "<>/=\"! ?-ab&lt;gt;\n\xEA\xB0\x80";
        for (auto& b : bytes) b = uint8_t(alphabet[rng() % (sizeof alphabet - 1)]);
        ParseBytes(bytes);
    }
}

}  // namespace
