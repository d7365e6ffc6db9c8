/*
 * Supplies the defaults of the font interface and shared helpers: a writer of code ranges as text,
 * a hash for code pairs and a test for seven fixed code ranges. GmvFontData is the plain font: it
 * owns one counted shape per glyph, maps codes to glyph indexes, keeps kerning pairs and per-glyph
 * layout, and reads the code table and font-info records from a stream. Layout widths, heights and
 * offsets are divided by 20 before use, while advances are taken as stored. ReadFontInfo rewrites
 * the style flags and then ReadCodeTable maps each glyph slot to a code, so the glyph count must
 * be set before either runs.
 */
#include "movieplayer/font/GmvFont.h"

#include <algorithm>

#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GmvMessageFormatter.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/shape/GmvShape.h"

GmvFont::~GmvFont() = default;

const GmvTextureGlyph* GmvFont::GetTextureGlyph(int glyphIndex) const {
    const auto* data = static_cast<const GmvTextureGlyphData*>(GetTextureGlyphData());
    // Indexes past the glyph count give null even when texture data exists.
    if (!data || glyphIndex < 0 || uint32_t(glyphIndex) >= GetGlyphShapeCount()) return nullptr;
    return &data->GetTextureGlyph(uint32_t(glyphIndex));
}

bool GmvFont::IsHintedVectorGlyph(int, uint32_t) { return false; }
bool GmvFont::IsHintedRasterGlyph(int, uint32_t) { return false; }
const GmvGlyphRaster* GmvFont::GetGlyphRaster(int, uint32_t) { return nullptr; }
int GmvFont::GetCharCode(int) { return -1; }
void GmvFont::GetCharRanges(GString*) {}

namespace {

struct CodeRange {
    uint32_t First, Last;
};

// Writes lowercase hex with a "0x" prefix and no leading zeros; 0 gives "0x0" and 255 gives
// "0xff".
void AppendHex(GString* out, uint32_t v) {
    static const char kDigits[] = "0123456789abcdef";
    char text[12];
    int n = 0;
    do {
        text[n++] = kDigits[v & 0xF];
        v >>= 4;
    } while (v);
    out->AppendString("0x", 2);
    while (n) out->AppendString(&text[--n], 1);
}

}  // namespace

// Empty input writes nothing, and when memory runs out while collecting the ranges nothing is
// written. For codes 0x41, 0x42, 0x43, 0x30 the ranges are 0x41-0x43 and 0x30, and the text is
// "0x30, 0x41-0x43".
void Gmv_WriteCharRanges(const uint16_t* codes, size_t count, GString* out) {
    // Codes that follow each other in storage order join a range; the ranges are then
    // sorted and neighbours without a gap merged.
    GmvArrayStorage<CodeRange> ranges;
    for (size_t i = 0; i < count; ++i) {
        if (!ranges.IsEmpty() && ranges[ranges.GetSize() - 1].Last + 1 == codes[i])
            ranges[ranges.GetSize() - 1].Last = codes[i];
        else if (!ranges.PushBack(CodeRange{codes[i], codes[i]}))
            return;
    }
    std::sort(ranges.GetData(), ranges.GetData() + ranges.GetSize(),
              [](const CodeRange& a, const CodeRange& b) { return a.First < b.First; });
    constexpr unsigned kMaxRanges = 5;
    unsigned written = 0;
    size_t i = 0;
    while (i < ranges.GetSize()) {
        // At most five merged ranges are written; a sixth becomes " (truncated)".
        if (written == kMaxRanges) {
            out->AppendString(" (truncated)");
            return;
        }
        CodeRange r = ranges[i++];
        // A following range merges when it overlaps or starts right after the current one, so
        // 0x10-0x12 and 0x13-0x20 become 0x10-0x20.
        while (i < ranges.GetSize() && ranges[i].First <= r.Last + 1) {
            r.Last = std::max(r.Last, ranges[i].Last);
            ++i;
        }
        if (written) out->AppendString(", ");
        AppendHex(out, r.First);
        if (r.Last != r.First) {
            out->AppendString("-");
            AppendHex(out, r.Last);
        }
        ++written;
    }
}

uint32_t Gmv_KerningPairHash(uint16_t first, uint16_t second) {
    const uint8_t bytes[4] = {uint8_t(first), uint8_t(first >> 8), uint8_t(second), uint8_t(second >> 8)};
    uint32_t h = 5381;
    // The bytes go in from the second code's high byte down to the first code's low byte, and the
    // sum wraps at 32 bits.
    for (int i = 3; i >= 0; --i) h = h * 65599 + bytes[i];
    return h;
}

bool Gmv_IsCjkCharacter(uint32_t code) {
    static constexpr uint32_t kRanges[][2] = {{0x1100, 0x11FF}, {0x2E80, 0x2FDF}, {0x2FF0, 0x4DB5}, {0x4DC0, 0x9FBB},
                                              {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF62, 0xFFDC}};
    // True when the code lies in any of the seven inclusive ranges.
    for (const auto& r : kRanges)
        if (code >= r[0] && code <= r[1]) return true;
    return false;
}

GmvFontData::GmvFontData() = default;

GmvFontData::GmvFontData(const char* name, uint32_t flags) : name_(name ? name : "") {
    // A font made this way always reports layout, whatever flags are passed.
    flags_ = flags | Font_HasLayout;
}

GmvFontData::~GmvFontData() {
    if (textureGlyphs_) textureGlyphs_->Release();
    // Releases every held glyph shape through ResizeGlyphs.
    ResizeGlyphs(0);
}

GmvFontData* GmvFontData::MakePlaceholder(const char* name, GMemoryHeap* heap) {
    return heap ? new (heap) GmvFontData(name, 0) : new GmvFontData(name, 0);
}

void GmvFontData::SetTextureGlyphData(GRefCountImpl* data) {
    // The new data is referenced before the old is released, so setting the same object again
    // keeps it alive.
    if (data) data->AddRef();
    if (textureGlyphs_) textureGlyphs_->Release();
    textureGlyphs_ = data;
}

bool GmvFontData::ResizeGlyphs(uint32_t count) {
    // Shapes past the new count are released before the array shrinks, and slots added by growing
    // start null.
    for (size_t i = count; i < shapes_.GetSize(); ++i)
        if (shapes_[i]) shapes_[i]->Release();
    const size_t old = shapes_.GetSize();
    if (!shapes_.Resize(count)) return false;
    for (size_t i = old; i < count; ++i) shapes_[i] = nullptr;
    glyphCount_ = count;
    return true;
}

// The font takes over the caller's reference; an index outside the array releases the shape at
// once.
void GmvFontData::SetGlyphShape(uint32_t index, GmvShape* shape) {
    if (index >= shapes_.GetSize()) {
        if (shape) shape->Release();
        return;
    }
    if (shapes_[index]) shapes_[index]->Release();
    shapes_[index] = shape;
}

bool GmvGlyphCodeTable::Set(uint16_t code, uint32_t glyphIndex) {
    // A code already present is moved to the new glyph index instead of being added twice.
    if (Entry* e = table_.Find(code)) {
        e->Index = glyphIndex;
        return true;
    }
    return table_.Add(Entry{code, glyphIndex});
}

int GmvGlyphCodeTable::Find(uint32_t code) const {
    if (code > 0xFFFF) return -1;
    const int i = table_.FindIndex(uint16_t(code));
    return i < 0 ? -1 : int(table_.ItemAt(i).Index);
}

bool GmvKerningTable::Set(uint16_t first, uint16_t second, float adjustment) {
    // The pair key puts the second code in the upper 16 bits, the same packing Find uses.
    const uint32_t pair = uint32_t(first) | uint32_t(second) << 16;
    if (Entry* e = table_.Find(pair)) {
        e->Adjustment = adjustment;
        return true;
    }
    return table_.Add(Entry{first, second, adjustment});
}

float GmvKerningTable::Find(uint32_t first, uint32_t second) const {
    // Codes above 16 bits and an empty table adjust by 0.
    if (first > 0xFFFF || second > 0xFFFF || table_.Empty()) return 0.0f;
    const int i = table_.FindIndex(first | second << 16);
    return i < 0 ? 0.0f : table_.ItemAt(i).Adjustment;
}

bool GmvFontData::AddCode(uint16_t code, uint16_t glyphIndex) { return codes_.Set(code, glyphIndex); }

bool GmvFontData::AddKerning(uint16_t first, uint16_t second, float adjustment) {
    return kerning_.Set(first, second, adjustment);
}

bool GmvFontData::ResizeLayout(uint32_t count) {
    const size_t old = layout_.GetSize();
    if (!layout_.Resize(count)) return false;
    for (size_t i = old; i < count; ++i) layout_[i] = Layout{};
    return true;
}

int GmvFontData::GetGlyphIndex(uint32_t code) { return codes_.Find(code); }

GmvShape* GmvFontData::GetGlyphShape(int glyphIndex, uint32_t) {
    if (glyphIndex < 0 || size_t(glyphIndex) >= shapes_.GetSize()) return nullptr;
    GmvShape* s = shapes_[size_t(glyphIndex)];
    // The caller receives its own reference to the shape.
    if (s) s->AddRef();
    return s;
}

namespace {
std::atomic<bool> g_advanceWithoutLayout{false};
}  // namespace

bool GmvFontData::AdvanceAskedWithoutLayout() { return g_advanceWithoutLayout.load(std::memory_order_relaxed); }

// Index -1 answers the missing glyph's 512; a font with no layout also answers 512 and records, in
// a flag shared by every font, that an advance was asked without layout.
float GmvFontData::GetAdvance(int glyphIndex) {
    if (glyphIndex == -1) return 512.0f;
    if (layout_.IsEmpty()) {
        g_advanceWithoutLayout.store(true, std::memory_order_relaxed);
        return 512.0f;
    }
    if (glyphIndex < 0 || size_t(glyphIndex) >= layout_.GetSize()) return 0.0f;
    return layout_[size_t(glyphIndex)].Advance;
}

float GmvFontData::GetKerningAdjustment(uint32_t firstCode, uint32_t secondCode) {
    return kerning_.Find(firstCode, secondCode);
}

float GmvFontData::GetGlyphWidth(int glyphIndex) {
    if (glyphIndex == -1) return 512.0f;
    if (glyphIndex >= 0 && size_t(glyphIndex) < layout_.GetSize() && layout_[size_t(glyphIndex)].Width != 0)
        return float(layout_[size_t(glyphIndex)].Width) / 20.0f;
    return GetAdvance(glyphIndex);
}

float GmvFontData::GetGlyphHeight(int glyphIndex) {
    // The missing glyph and a font without layout report a height of 1024.
    if (glyphIndex == -1 || layout_.IsEmpty()) return 1024.0f;
    if (glyphIndex < 0 || size_t(glyphIndex) >= layout_.GetSize()) return 0.0f;
    return float(layout_[size_t(glyphIndex)].Height) / 20.0f;
}

GRect<float> GmvFontData::GetGlyphBounds(int glyphIndex) {
    if (glyphIndex == -1) return GRect<float>{0, 0, GetGlyphWidth(-1), GetGlyphHeight(-1)};
    if (glyphIndex >= 0 && size_t(glyphIndex) < layout_.GetSize()) {
        const Layout& l = layout_[size_t(glyphIndex)];
        const float left = float(l.Left) / 20.0f, top = float(l.Top) / 20.0f;
        float width = float(l.Width) / 20.0f;
        if (width == 0) width = l.Advance;
        // The stored height is taken as unsigned 16-bit, so a negative stored value becomes a
        // large height.
        const float height = float(uint16_t(l.Height)) / 20.0f;
        return GRect<float>{left, top, left + width, top + height};
    }
    // Without layout, the bounds come from the shape, accepted only when not inverted; otherwise
    // an empty rectangle.
    if (glyphIndex >= 0 && size_t(glyphIndex) < shapes_.GetSize() && shapes_[size_t(glyphIndex)]) {
        GRect<float> b;
        shapes_[size_t(glyphIndex)]->ComputeBounds(&b);
        if (b.left <= b.right && b.top <= b.bottom) return b;
    }
    return GRect<float>{};
}

// Walks the whole code table; when several codes map to the glyph, the first met in the table's
// order wins.
int GmvFontData::GetCharCode(int glyphIndex) {
    int found = -1;
    codes_.ForEach([&](uint16_t code, uint32_t index) {
        if (found < 0 && int(index) == glyphIndex) found = code;
    });
    return found;
}

void GmvFontData::GetCharRanges(GString* out) {
    GmvArrayStorage<uint16_t> codes;
    if (!codes.Resize(codes_.Size())) return;
    size_t n = 0;
    codes_.ForEach([&](uint16_t code, uint32_t) { codes[n++] = code; });
    Gmv_WriteCharRanges(codes.GetData(), n, out);
}

bool GmvFontData::ReadCodeTable(GmvStream* s, int32_t end) {
    const bool wide = (GetFontFlags() & Font_WideCodes) != 0;
    // The code table holds one code per glyph slot, one byte each or two when codes are wide, and
    // must fit entirely before the tag end.
    const int64_t need = int64_t(shapes_.GetSize()) * (wide ? 2 : 1);
    if (int64_t(end) - s->GetPosition() < need) return false;
    for (size_t i = 0; i < shapes_.GetSize(); ++i) {
        const uint16_t code = wide ? s->ReadU16() : s->ReadU8();
        // The code read i-th maps to glyph i.
        if (!AddCode(code, uint16_t(i))) return false;
    }
    return true;
}

bool GmvFontData::ReadFontInfo(GmvStream* s, uint32_t tagCode, int32_t end) {
    if (end - s->GetPosition() < 1) return false;
    const uint8_t nameLength = s->ReadU8();
    // Needed after the length byte: the name, the style byte, and for tag 62 one more byte.
    if (end - s->GetPosition() < int32_t(nameLength) + 1 + (tagCode == 62 ? 1 : 0)) return false;
    GString name;
    for (uint8_t i = 0; i < nameLength; ++i) {
        const char c = char(s->ReadU8());
        name.AppendString(&c, 1);
    }
    name_ = name;
    const uint8_t style = s->ReadU8();
    // Code page, italic, bold and wide-code flags are cleared, so only the style byte sets them.
    uint32_t flags = GetFontFlags() & ~uint32_t(Font_CodePageMask | Font_Italic | Font_Bold | Font_WideCodes);
    // When both code-page bits are set, the 0x10 bit wins.
    if (style & 0x10)
        flags |= Font_CodePageShiftJis;
    else if (style & 0x08)
        flags |= Font_CodePageAnsi;
    if (style & 0x04) flags |= Font_Italic;
    if (style & 0x02) flags |= Font_Bold;
    if (style & 0x01) flags |= Font_WideCodes;
    SetFontFlags(flags);
    if (tagCode == 62) s->ReadU8();  // language, not kept
    return ReadCodeTable(s, end);
}
