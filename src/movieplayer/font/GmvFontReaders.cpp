// The readers of the font tags: DefineFont, DefineFont2 and DefineFont3 into font data.
// Every count and offset the tag gives is checked against the tag before it is followed.
#include <algorithm>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontTagLoaders.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/shape/GmvShape.h"

namespace {

int32_t BytesLeft(GmvStream* s, int32_t end) { return end - s->GetPosition(); }

}  // namespace

// The header is a flags byte, a language byte and a name-length byte, then the name and a 16-bit
// glyph count; each part is checked against the tag end before it is read.
bool Gmv_ReadDefineFont2Header(GmvStream* s, int32_t end, GmvDefineFont2Header* out) {
    if (BytesLeft(s, end) < 3) return false;
    const uint8_t bits = s->ReadU8();
    s->ReadU8();  // language, not kept
    const uint8_t nameLength = s->ReadU8();
    if (BytesLeft(s, end) < int32_t(nameLength) + 2) return false;
    out->Name = GString();
    for (uint8_t i = 0; i < nameLength; ++i) {
        const char c = char(s->ReadU8());
        out->Name.AppendString(&c, 1);
    }
    uint32_t flags = 0;
    if (bits & 0x80) flags |= GmvFont::Font_HasLayout;
    // Shift-JIS (0x40) wins over ANSI (0x10) when both are set. Example: bits 0x85 give HasLayout,
    // WideCodes and Bold, that is 0x6002. Bit 0x08 is returned as WideOffsets and is not a font
    // flag.
    if (bits & 0x40)
        flags |= GmvFont::Font_CodePageShiftJis;
    else if (bits & 0x10)
        flags |= GmvFont::Font_CodePageAnsi;
    if (bits & 0x20) flags |= GmvFont::Font_SmallText;
    if (bits & 0x04) flags |= GmvFont::Font_WideCodes;
    if (bits & 0x02) flags |= GmvFont::Font_Italic;
    if (bits & 0x01) flags |= GmvFont::Font_Bold;
    out->Flags = flags;
    out->WideOffsets = (bits & 0x08) != 0;
    out->Count = s->ReadU16();
    return true;
}

// Offsets are 4 bytes wide or 2 bytes narrow, each read checked against `end`. A first offset of 0
// means the font has no outlines, and reading stops there.
bool Gmv_ReadFontOffsets(GmvStream* s, int32_t end, uint32_t count, bool wide, GmvArrayStorage<uint32_t>* offsets,
                         bool* noShapes, uint32_t* codeTableOffset) {
    const int32_t size = wide ? 4 : 2;
    *noShapes = count == 0;
    if (!offsets->Resize(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (BytesLeft(s, end) < size) return false;
        (*offsets)[i] = wide ? s->ReadU32() : s->ReadU16();
        if (i == 0 && (*offsets)[0] == 0) {
            *noShapes = true;
            break;
        }
    }
    // The code table offset follows, read only when the caller asks for it.
    if (!codeTableOffset) return true;
    if (BytesLeft(s, end) < size) return false;
    *codeTableOffset = wide ? s->ReadU32() : s->ReadU16();
    return true;
}

bool GmvFontData::ReadDefineFont(GmvLoadRun* run, uint32_t tagCode) {
    GmvStream* s = run->GetStream();
    const int32_t end = s->GetTagEndPosition();
    GMemoryHeap* heap = run->GetLoadData()->GetMovieHeap();
    // Reads one glyph outline into the movie heap. On failure the new shape is released; on
    // success SetGlyphShape takes over its reference.
    auto readShape = [&](uint32_t index, int32_t start, int32_t length, uint32_t shapeTag) {
        s->SetPosition(start);
        auto* shape = new (heap) GmvRecordShape();
        if (!shape) return false;
        if (!shape->Read(run, shapeTag, length, false, nullptr)) {
            shape->Release();
            return false;
        }
        SetGlyphShape(index, shape);
        return true;
    };

    // DefineFont gives no count: the first offset also gives the size of the 2-byte offset table.
    // Example: a first offset of 8 means 4 glyphs, with the offsets in bytes 0 to 7 after
    // tableStart.
    if (tagCode == 10) {
        const int32_t tableStart = s->GetPosition();
        if (BytesLeft(s, end) < 2) return false;
        const uint16_t first = s->ReadU16();
        const uint32_t count = first / 2u;
        GmvArrayStorage<uint32_t> offsets;
        if (!offsets.Resize(count)) return false;
        bool noShapes = count == 0;
        if (count) offsets[0] = first;
        for (uint32_t i = 1; i < count; ++i) {
            if (BytesLeft(s, end) < 2) return false;
            offsets[i] = s->ReadU16();
            // A later zero offset also marks the font as having no outlines.
            if (offsets[i] == 0) {
                noShapes = true;
                break;
            }
        }
        // The glyph array is sized even when the font turns out to have no outlines.
        if (!ResizeGlyphs(count)) return false;
        if (noShapes) {
            AddFontFlags(Font_NoShapes);
            return true;
        }
        // Each outline runs to the next offset, and the last one runs to the tag end. The 64-bit
        // arithmetic keeps large 16-bit offsets from wrapping.
        const int64_t tagSize = int64_t(end) - tableStart;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t stop = i + 1 < count ? int64_t(offsets[i + 1]) : tagSize;
            if (offsets[i] > stop || stop > tagSize) return false;
            if (!readShape(i, tableStart + int32_t(offsets[i]), int32_t(stop - offsets[i]), 2)) return false;
        }
        return true;
    }

    // DefineFont2 and DefineFont3.
    GmvDefineFont2Header header;
    if (!Gmv_ReadDefineFont2Header(s, end, &header)) return false;
    name_ = header.Name;
    // Flags outside the header mask, such as a placeholder bit set earlier, are kept; the header
    // replaces the rest.
    SetFontFlags((GetFontFlags() & ~GmvDefineFont2Header::kFlagMask) | header.Flags);
    const bool hasLayout = header.Flags & Font_HasLayout, wideCodes = header.Flags & Font_WideCodes;
    const uint32_t count = header.Count;
    const int32_t tableStart = s->GetPosition();
    GmvArrayStorage<uint32_t> offsets;
    bool noShapes = false;
    uint32_t codeTableOffset = 0;
    if (!Gmv_ReadFontOffsets(s, end, count, header.WideOffsets, &offsets, &noShapes, &codeTableOffset)) return false;
    if (!ResizeGlyphs(count)) return false;
    if (hasLayout && !ResizeLayout(count)) return false;
    const int64_t codeTable = int64_t(tableStart) + codeTableOffset;
    if (!noShapes) {
        // DefineFont3 outlines are read as shape tag 75, the others as 22.
        const uint32_t shapeTag = tagCode == 75 ? 75 : 22;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t start = int64_t(tableStart) + offsets[i];
            const int64_t stop = i + 1 < count ? int64_t(tableStart) + offsets[i + 1] : codeTable;
            // `start > stop` catches offsets that decrease. The layout is dropped on failure,
            // while the outlines already read stay.
            if (start > stop || stop > end) {
                ResizeLayout(0);
                return false;
            }
            if (!readShape(i, int32_t(start), int32_t(stop - start), shapeTag)) {
                ResizeLayout(0);
                return false;
            }
            if (hasLayout) {
                GRect<float> b;
                shapes_[i]->ComputeBounds(&b);
                Layout& l = layout_[i];
                // Inverted bounds, as an empty shape gives, leave the glyph box at zero.
                if (b.left <= b.right && b.top <= b.bottom) {
                    // A glyph's outline may lie anywhere the file says: its bounds are clamped
                    // to what the layout's 16-bit twips hold.
                    auto twips = [](double pixels) {
                        // Example: a left edge of -2000 gives -40000 twips, which is clamped to
                        // -32768.
                        return int16_t(GASDoubleToInt32(std::clamp(pixels * 20.0, -32768.0, 32767.0)));
                    };
                    l.Left = twips(b.left);
                    l.Top = twips(b.top);
                    l.Width = twips(double(b.right) - b.left);
                    l.Height = twips(double(b.bottom) - b.top);
                }
            }
        }
        if (s->GetPosition() != codeTable) {
            // The shapes did not end at the code table: keep them, without codes or layout.
            ResizeLayout(0);
            return true;
        }
    } else if (codeTable < end) {
        s->SetPosition(int32_t(codeTable));
        AddFontFlags(Font_NoShapes);
    } else {
        ResizeLayout(0);
        return true;
    }
    if (!ReadCodeTable(s, end)) {
        ResizeLayout(0);
        return false;
    }
    if (!hasLayout) return true;

    // DefineFont3 stores twentieths, so an ascent of 20480 becomes 1024.
    const float scale = tagCode == 75 ? 0.05f : 1.0f;
    // One check covers the three metrics and the advances. Example: 100 glyphs need 206 bytes.
    if (BytesLeft(s, end) < 6 + int32_t(count) * 2) return false;
    const float ascent = float(s->ReadS16()) * scale;
    const float descent = float(s->ReadS16()) * scale;
    const float leading = float(s->ReadS16()) * scale;
    SetMetrics(ascent, descent, leading);
    for (uint32_t i = 0; i < count; ++i) layout_[i].Advance = float(s->ReadU16()) * scale;
    // The bounds records are read and thrown away. Their length varies, so the position is checked
    // again after each one.
    for (uint32_t i = 0; i < count; ++i) {
        if (BytesLeft(s, end) < 1) return false;
        GRect<float> discarded;
        s->ReadRect(&discarded);
        if (s->GetPosition() > end) return false;
    }
    if (BytesLeft(s, end) < 2) return false;
    const uint32_t kerningCount = s->ReadU16();
    // A record is two codes, each 2 bytes wide or 1 byte narrow, and a 2-byte adjustment: 6 bytes
    // or 4 bytes.
    const int32_t recordSize = (wideCodes ? 4 : 2) + 2;
    for (uint32_t i = 0; i < kerningCount; ++i) {
        if (BytesLeft(s, end) < recordSize) {
            // A record that starts at the end or runs past it.
            run->LogError("Error: Corrupted file %s, kerning table of the font '%s' is longer than tagLength.\n",
                          s->GetFileName().ToCStr(), name_.IsEmpty() ? "<noname>" : name_.ToCStr());
            // A truncated kerning table is logged and the font is kept with the pairs read so far.
            return true;
        }
        const uint16_t a = wideCodes ? s->ReadU16() : s->ReadU8();
        const uint16_t b = wideCodes ? s->ReadU16() : s->ReadU8();
        const float adjustment = float(s->ReadS16()) * scale;
        // A table that cannot grow fails the whole tag.
        if (!AddKerning(a, b, adjustment)) return false;
    }
    return true;
}
