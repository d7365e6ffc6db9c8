// Truncated and bit-flipped font tags of every kind, and random compacted blocks: reading and
// asking them anything stays inside the tag and the block.
#include <random>

#include "FontTestSupport.h"
#include "movieplayer/font/GmvCompactFontEncoder.h"
#include "movieplayer/font/GmvCompactedFont.h"
#include "movieplayer/shape/GmvShape.h"

namespace {

using fonttest::DejaVuSubset;
using loadtest::LoadHarness;

// The fixture adds nothing to loadtest::LoadTest.
class GmvFontFuzzTest : public loadtest::LoadTest {};

// Queries every index from -1 up to count + 1, stopping below 64, so indices on both sides of the
// valid range are asked. The results are dropped: the test only needs the calls to stay inside the
// data.
void AskEverything(GmvFont* f) {
    const int count = int(f->GetGlyphShapeCount());
    for (int i = -1; i <= count + 1 && i < 64; ++i) {
        GCountedRef<GmvShape> s = GCountedRef<GmvShape>::Adopt(f->GetGlyphShape(i, 0));
        if (s) {
            GRect<float> box;
            // Computing bounds walks every edge of each shape that was built.
            s->ComputeBounds(&box);
        }
        f->GetAdvance(i);
        f->GetGlyphWidth(i);
        f->GetGlyphHeight(i);
        f->GetGlyphBounds(i);
        f->GetCharCode(i);
    }
    for (uint32_t c : {0u, 0x61u, 0x62u, 0x41u, 0x56u, 0xFFFFu})
        if (f->GetGlyphIndex(c) >= -1) f->GetKerningAdjustment(c, 'V');
    GString ranges;
    f->GetCharRanges(&ranges);
}

// Loads the tags, then walks the loaded font records through their Next links and questions each
// record that holds a font.
void LoadAndAsk(std::vector<swf::Tag> tags) {
    LoadHarness h;
    fonttest::LoadTags(&h, std::move(tags));
    for (GmvFontRecord* r = h.definition->GetLoadData()->GetFirstFont(); r; r = r->Next.load())
        if (r->Font) AskEverything(r->Font);
}

// Encodes three glyphs, each made of a curve-and-line contour and a triangle, with codes 'a' to
// 'c', advance 300 and one 'a','b' kerning pair. The finished bytes are copied into a vector.
std::vector<uint8_t> CompactBlock() {
    GCountedRef<GmvCompactFontEncoder> e = loadtest::Own(new GmvCompactFontEncoder);
    e->StartFont("Fuzz", 0x2000, 512);
    for (int g = 0; g < 3; ++g) {
        e->StartGlyph();
        e->MoveTo(0, 0);
        e->CurveTo(40 + g, -90, 100, 0);
        e->LineTo(100, -200);
        e->MoveTo(10, -10);
        e->LineTo(50, -10);
        e->LineTo(30, -50);
        e->EndGlyph(true);
        e->SetGlyphCode(uint32_t(g), uint32_t('a' + g));
        e->SetAdvance(uint32_t(g), 300);
    }
    e->AddKerning('a', 'b', -12);
    e->FinishFont();
    std::vector<uint8_t> v;
    for (size_t i = 0; i < e->GetBytes().Size(); ++i) v.push_back(e->GetBytes().At(i));
    return v;
}

TEST_F(GmvFontFuzzTest, TruncatedAndFlippedFontTags) {
    swf::FontTag font = DejaVuSubset(2, 1, {'a', 'b', 'V', 'A'});
    font.kerning = {{'A', 'V', -50}};
    swf::FontTag font3 = DejaVuSubset(3, 1, {'a', 'b'});
    swf::FontTextureInfoTag texture;
    texture.textureId = 9;
    texture.fileName = "t.dds";
    texture.glyphs = {{0, 0, 1, 1, 0.5f, 0.5f}};
    texture.fonts = {{1, {{0, 0}, {1, 0}}}};
    // The raw tag 1005 body is two leading bytes followed by the encoded block.
    std::vector<uint8_t> compact = {1, 0};
    for (uint8_t b : CompactBlock()) compact.push_back(b);
    const swf::Tag base = swf::DefineFont1(font);
    struct Kind {
        swf::Tag tag;
        // Such tags are loaded after base, the DefineFont1 of id 1, so they have a font to attach
        // to.
        bool needsFont;  // follows a DefineFont of id 1
    };
    const Kind kinds[] = {
        {swf::DefineFont1(font), false},       {swf::DefineFont2(font), false}, {swf::DefineFont2(font3), false},
        {swf::DefineFontInfo(font, 1), true},  {swf::DefineFontInfo(font, 2), true},
        {swf::FontTextureInfo(texture), true}, {swf::RawTag(1005, compact), false},
    };
    // A fixed seed makes every failing input reproducible.
    std::mt19937 random(20261212);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.tag.code);
        auto run = [&](std::vector<uint8_t> body) {
            std::vector<swf::Tag> tags;
            if (k.needsFont) tags.push_back(base);
            tags.push_back(swf::RawTag(k.tag.code, std::move(body)));
            LoadAndAsk(std::move(tags));
        };
        const std::vector<uint8_t>& body = k.tag.body;
        // Bodies over 200 bytes are cut at about 100 lengths; a 1000-byte body, for example, uses
        // step 10. Shorter bodies try every prefix from empty to one byte short.
        const size_t step = body.size() > 200 ? body.size() / 100 : 1;
        for (size_t length = 0; length < body.size(); length += step)
            run(std::vector<uint8_t>(body.begin(), body.begin() + long(length)));
        for (int i = 0; i < 150; ++i) {
            std::vector<uint8_t> flipped = body;
            // Each of the 150 copies gets one to three single-bit flips.
            const int flips = 1 + int(random() % 3);
            for (int f = 0; f < flips && !flipped.empty(); ++f)
                flipped[random() % flipped.size()] ^= uint8_t(1u << (random() % 8));
            run(std::move(flipped));
        }
    }
}

TEST_F(GmvFontFuzzTest, RandomCompactedBlocks) {
    const std::vector<uint8_t> good = CompactBlock();
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        // Every fourth block keeps its first five bytes, is resized to 8 to 67 bytes and is
        // randomized from byte 5 on. The others get one to five random bytes overwritten, and when
        // i is also a multiple of 3 the block is cut to a random shorter length.
        std::vector<uint8_t> block = good;
        if (i % 4 == 0) {
            // Noise after a valid name and header.
            block.resize(8 + random() % 60);
            for (size_t j = 5; j < block.size(); ++j) block[j] = uint8_t(random());
        } else {
            for (int f = 0; f < 1 + i % 5; ++f) block[random() % block.size()] = uint8_t(random());
            if (i % 3 == 0) block.resize(random() % block.size());
        }
        GmvCompactBytes bytes;
        bytes.Append(block.data(), block.size());
        GmvCompactedFont f;
        // The compacted font is questioned straight from the damaged block, with no tag loading in
        // between.
        f.SetBlock(&bytes);
        AskEverything(&f);
    }
}

}  // namespace
