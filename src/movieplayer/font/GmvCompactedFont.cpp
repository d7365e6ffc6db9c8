/*
 * Holds a font as one byte block: a NUL-ended name, an 18-byte header, a glyph table of 8-byte
 * records sorted by code, a kerning table of 6-byte records, and per-glyph outlines. DecodeHeader
 * locates the tables and must succeed before any glyph query; until then the counts are 0 and
 * every lookup misses. Queries read records straight from the block and scale block values to font
 * units through ToUnits. Gmv_ReadCompactingFont builds such a block from a DefineFont2 or
 * DefineFont3 tag through the encoder, and reads the tag plainly into GmvFontData when the block
 * cannot hold the font.
 */
#include "movieplayer/font/GmvCompactedFont.h"

#include <cstring>

#include "movieplayer/font/GmvCompactFontEncoder.h"
#include "movieplayer/font/GmvFontTagLoaders.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/shape/GmvShape.h"

namespace {

// Flags at +0, nominal size at +2, ascent, descent and leading at +4, +6 and +8, glyph count at
// +10 and outline data size at +14, as DecodeHeader and ReadCompactedFont read them.
constexpr uint32_t kHeaderBytes = 18;  // after the name's NUL
constexpr uint32_t kShapeBlockSize = 1024;

}  // namespace

GmvFontCompactorParams::~GmvFontCompactorParams() = default;

GmvCompactedFont::~GmvCompactedFont() {
    if (textureGlyphs_) textureGlyphs_->Release();
}

// The new data is referenced before the old is released, so passing the object already held does
// not free it.
void GmvCompactedFont::SetTextureGlyphData(GRefCountImpl* data) {
    if (data) data->AddRef();
    if (textureGlyphs_) textureGlyphs_->Release();
    textureGlyphs_ = data;
}

// Counts are cleared first, so a false return leaves a font with no glyphs and no kerning.
bool GmvCompactedFont::DecodeHeader() {
    nominal_ = glyphCount_ = kernCount_ = 0;
    size_t nul = 0;
    while (nul < bytes_.Size() && bytes_.At(nul) != 0) ++nul;
    // Both the NUL and all 18 header bytes after it must lie inside the block.
    if (nul >= bytes_.Size() || !bytes_.Has(nul + 1, kHeaderBytes)) return false;
    name_ = GString();
    for (size_t i = 0; i < nul; ++i) {
        const char c = char(bytes_.At(i));
        name_.AppendString(&c, 1);
    }
    const size_t h = nul + 1;
    uint16_t flags = 0, nominal = 0;
    uint32_t count = 0, dataSize = 0;
    bytes_.ReadU16(h, &flags);
    bytes_.ReadU16(h + 2, &nominal);
    bytes_.ReadU32(h + 10, &count);
    bytes_.ReadU32(h + 14, &dataSize);
    nominal_ = nominal;
    // Outlines come first, then the glyph table; for the name "Ab" (NUL at 2, header at 3) and a
    // data size of 100, the table starts at 3 + 18 + 100 = 121.
    glyphTableAt_ = h + kHeaderBytes + size_t(dataSize);
    // A table that does not fit leaves the font without glyphs.
    if (!bytes_.Has(glyphTableAt_, size_t(count) * 8)) return true;
    glyphCount_ = count;
    const size_t kernAt = glyphTableAt_ + size_t(count) * 8;
    uint32_t kernCount = 0;
    // The kerning count has a variable length; n is the number of bytes it took, 0 when it cannot
    // be read, and then the font keeps its glyphs but has no kerning.
    const unsigned n = bytes_.ReadUI30(kernAt, &kernCount);
    if (n && bytes_.Has(kernAt + n, size_t(kernCount) * 6)) {
        kernCount_ = kernCount;
        kernTableAt_ = kernAt + n;
    }
    return true;
}

// Copies the rest of the tag into the block one page at a time, then decodes the header and sets
// the metrics and flags from it.
bool GmvCompactedFont::ReadCompactedFont(GmvLoadRun* run) {
    GmvStream* s = run->GetStream();
    int32_t left = s->GetTagEndPosition() - s->GetPosition();
    uint8_t chunk[GmvCompactBytes::kPageSize];
    while (left > 0) {
        const int want = left < int32_t(sizeof chunk) ? left : int32_t(sizeof chunk);
        const int got = s->ReadToBuffer(chunk, want);
        if (got > 0 && !bytes_.Append(chunk, size_t(got))) {
            run->Fail("no memory for a compacted font");
            return false;
        }
        // A short read logs once and stops, but the bytes already appended are still decoded.
        if (got != want) {
            run->LogError("Could not read tag DefineCompactedFont. Broken gfx file.\n");
            break;
        }
        left -= want;
    }
    const bool decoded = DecodeHeader();
    if (!decoded || nominal_ == 0) {
        run->LogError("Invalid nominal size for DefineCompactedFont, font %s. Broken gfx file.\n", name_.ToCStr());
        // Nothing of the block can be converted without a size: the default metrics, no glyphs.
        nominal_ = glyphCount_ = kernCount_ = 0;
        SetMetrics(960.0f, 64.0f, 0.0f);
        return false;
    }
    // DecodeHeader succeeded, so a NUL lies inside the block and this walk ends at it.
    size_t h = 0;
    while (bytes_.At(h) != 0) ++h;
    ++h;
    uint16_t flags = 0, asc = 0, desc = 0, lead = 0;
    bytes_.ReadU16(h, &flags);
    bytes_.ReadU16(h + 4, &asc);
    bytes_.ReadU16(h + 6, &desc);
    bytes_.ReadU16(h + 8, &lead);
    // The metrics are stored unsigned and reinterpreted as signed; with a nominal size of 256, a
    // stored 200 becomes an ascent of 800.
    SetMetrics(ToUnits(int16_t(asc)), ToUnits(int16_t(desc)), ToUnits(int16_t(lead)));
    SetFontFlags(flags);
    return true;
}

// The caller's bytes are moved in, so the block passed in is emptied of them.
bool GmvCompactedFont::SetBlock(GmvCompactBytes* block) {
    bytes_.TakeFrom(block);
    const bool ok = DecodeHeader() && nominal_ != 0;
    if (!ok) nominal_ = glyphCount_ = kernCount_ = 0;
    return ok;
}

// A record holds the code at +0, the advance (signed) at +2 and the outline offset at +4; indexes
// outside the glyph count read nothing.
bool GmvCompactedFont::ReadEntry(int glyphIndex, Entry* out) const {
    if (glyphIndex < 0 || uint32_t(glyphIndex) >= glyphCount_) return false;
    const size_t at = glyphTableAt_ + size_t(glyphIndex) * 8;
    uint16_t code = 0, advance = 0;
    uint32_t offset = 0;
    bytes_.ReadU16(at, &code);
    bytes_.ReadU16(at + 2, &advance);
    bytes_.ReadU32(at + 4, &offset);
    *out = Entry{code, int16_t(advance), offset};
    return true;
}

// The four values are left, top, right and bottom, as the width and height uses show; each has a
// variable length, so they are read in turn.
bool GmvCompactedFont::ReadBounds(uint32_t offset, int32_t box[4]) const {
    size_t at = offset;
    for (int i = 0; i < 4; ++i) {
        const unsigned n = bytes_.ReadSI15(at, &box[i]);
        if (!n) return false;
        at += n;
    }
    return true;
}

// The search by halves needs the records sorted by ascending code; codes above 16 bits can never
// match.
int GmvCompactedFont::FindCode(uint32_t code) const {
    if (code > 0xFFFF || !bytes_.Has(glyphTableAt_, size_t(glyphCount_) * 8)) return -1;
    int lo = 0, hi = int(glyphCount_) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const size_t at = glyphTableAt_ + size_t(mid) * 8;
        // The first two bytes of a record are the code, low byte first.
        const uint32_t c = uint32_t(bytes_.At(at) | bytes_.At(at + 1) << 8);
        if (c == code) return mid;
        if (c < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int GmvCompactedFont::GetGlyphIndex(uint32_t code) { return FindCode(code); }

float GmvCompactedFont::GetAdvance(int glyphIndex) {
    Entry e;
    // A glyph index outside the table answers with the missing glyph's advance of 512.
    if (!ReadEntry(glyphIndex, &e)) return 512.0f;
    return ToUnits(e.Advance);
}

float GmvCompactedFont::GetKerningAdjustment(uint32_t firstCode, uint32_t secondCode) {
    // Records must be sorted by the first code, then the second; the key packs the first code into
    // the upper 16 bits, so both orders agree, and a pair not found adjusts by 0.
    int lo = 0, hi = int(kernCount_) - 1;
    const uint32_t key = firstCode << 16 | secondCode;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const size_t at = kernTableAt_ + size_t(mid) * 6;
        uint16_t a = 0, b = 0, adj = 0;
        bytes_.ReadU16(at, &a);
        bytes_.ReadU16(at + 2, &b);
        const uint32_t k = uint32_t(a) << 16 | b;
        if (k == key) {
            bytes_.ReadU16(at + 4, &adj);
            return ToUnits(int16_t(adj));
        }
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0.0f;
}

float GmvCompactedFont::GetGlyphWidth(int glyphIndex) {
    Entry e;
    int32_t box[4];
    if (!ReadEntry(glyphIndex, &e) || !ReadBounds(e.Offset, box)) return 512.0f;
    // An empty or inverted box, as for a space, measures by the advance instead.
    return box[0] < box[2] && box[1] < box[3] ? ToUnits(box[2] - box[0]) : ToUnits(e.Advance);
}

float GmvCompactedFont::GetGlyphHeight(int glyphIndex) {
    Entry e;
    int32_t box[4];
    if (!ReadEntry(glyphIndex, &e) || !ReadBounds(e.Offset, box)) return 1024.0f;
    return box[0] < box[2] && box[1] < box[3] ? ToUnits(box[3] - box[1]) : 0.0f;
}

GRect<float> GmvCompactedFont::GetGlyphBounds(int glyphIndex) {
    Entry e;
    int32_t box[4];
    if (!ReadEntry(glyphIndex, &e) || !ReadBounds(e.Offset, box)) return MissingGlyphBounds();
    // A glyph without a drawable box spans only its advance, with no height.
    if (!(box[0] < box[2] && box[1] < box[3])) return GRect<float>{0, 0, ToUnits(e.Advance), 0};
    return GRect<float>{ToUnits(box[0]), ToUnits(box[1]), ToUnits(box[2]), ToUnits(box[3])};
}

int GmvCompactedFont::GetCharCode(int glyphIndex) {
    Entry e;
    return ReadEntry(glyphIndex, &e) ? int(e.Code) : -1;
}

// Codes are passed in glyph-table order, which is the storage order Gmv_WriteCharRanges joins
// ranges by.
void GmvCompactedFont::GetCharRanges(GString* out) {
    GmvArrayStorage<uint16_t> codes;
    if (!codes.Resize(glyphCount_)) return;
    for (uint32_t i = 0; i < glyphCount_; ++i) {
        Entry e;
        ReadEntry(int(i), &e);
        codes[i] = e.Code;
    }
    Gmv_WriteCharRanges(codes.GetData(), codes.GetSize(), out);
}

// The pixel size is ignored; the shape is rebuilt from the block on each call, and the returned
// shape carries the reference it was created with.
GmvShape* GmvCompactedFont::GetGlyphShape(int glyphIndex, uint32_t) {
    Entry e;
    int32_t box[4];
    if (!ReadEntry(glyphIndex, &e) || !ReadBounds(e.Offset, box)) return nullptr;
    size_t at = e.Offset;
    // Steps over the four bounds values to reach the first path; ReadBounds has already checked
    // that they are readable.
    for (int i = 0; i < 4; ++i) {
        int32_t v;
        at += bytes_.ReadSI15(at, &v);
    }
    auto* shape = new GmvPackedShape(kShapeBlockSize);
    if (!shape) return nullptr;
    const int64_t nominal = nominal_;
    // Block values go through 64-bit arithmetic before dividing; with a nominal size of 256, 10
    // becomes 10 * 1024 / 256 = 40.
    auto units = [nominal](int32_t v) { return int32_t(int64_t(v) * 1024 / nominal); };
    GmvPathPacker packer;
    bool any = false, broken = false;
    GmvCompactPathCursor cursor(bytes_, at);
    while (!broken && cursor.NextPath()) {
        int32_t x = cursor.StartX, y = cursor.StartY;
        packer.Reset();
        packer.Fill0 = 1;
        packer.Fill1 = 0;
        packer.MoveTo(units(x), units(y));
        // Edges are relative: a line adds its delta to the pen, and a curve's control point is the
        // pen plus (Dx, Dy), its end the control plus (Ax, Ay).
        for (uint32_t k = 0; k < cursor.EdgeCount; ++k) {
            GmvCompactEdge edge;
            if (!cursor.NextEdge(&edge)) {
                broken = true;
                break;
            }
            if (edge.Curve) {
                const int32_t cx = x + edge.Dx, cy = y + edge.Dy;
                x = cx + edge.Ax;
                y = cy + edge.Ay;
                packer.CurveToAbs(units(cx), units(cy), units(x), units(y));
            } else {
                x += edge.Dx;
                y += edge.Dy;
                packer.LineToAbs(units(x), units(y));
            }
        }
        // A path whose edges cannot all be read ends the loop, and it and any empty path are not
        // packed; paths packed before it are kept.
        if (broken || cursor.EdgeCount == 0) continue;
        packer.ClosePath();
        if (packer.PackPath(shape->GetBlocks(), &shape->Info)) any = true;
    }
    packer.Clear();
    // A glyph with no packed path gives no shape, and the unused one is released.
    if (!any) {
        shape->Release();
        return nullptr;
    }
    return shape;
}

// ---- Compacting DefineFont2 and DefineFont3 while loading ----

GmvFont* Gmv_ReadCompactingFont(GmvLoadRun* run, uint32_t tagCode, const GmvFontCompactorParams& params) {
    // The start of the tag body is kept so that readPlainly can read the whole tag again from
    // there.
    GmvStream* s = run->GetStream();
    const int32_t bodyStart = s->GetPosition();
    const int32_t end = s->GetTagEndPosition();
    GMemoryHeap* heap = run->GetLoadData()->GetMovieHeap();
    // Fallback: reads the tag again as plain font data; null when that read fails.
    auto readPlainly = [&]() -> GmvFont* {
        s->SetPosition(bodyStart);
        auto* plain = new (heap) GmvFontData;
        if (plain && !plain->ReadDefineFont(run, tagCode)) {
            plain->Release();
            return nullptr;
        }
        return plain;
    };
    auto left = [&] { return end - s->GetPosition(); };
    GmvDefineFont2Header header;
    if (!Gmv_ReadDefineFont2Header(s, end, &header)) return nullptr;
    const GString& name = header.Name;
    uint32_t flags = header.Flags;
    const bool hasLayout = flags & GmvFont::Font_HasLayout, wideCodes = flags & GmvFont::Font_WideCodes;
    const uint32_t count = header.Count;
    const int32_t tableStart = s->GetPosition();
    GmvArrayStorage<uint32_t> offsets;
    bool noShapes = false;
    uint32_t codeTableOffset = 0;
    if (!Gmv_ReadFontOffsets(s, end, count, header.WideOffsets, &offsets, &noShapes, &codeTableOffset)) return nullptr;
    // The code-table offset is relative to the offset table, as are the glyph offsets.
    const int64_t codeTable = int64_t(tableStart) + codeTableOffset;
    const int64_t N = params.NominalSize;
    // Values of tag 75 are scaled by 0.05 before conversion; other tags use them as read.
    const float scale = tagCode == 75 ? 0.05f : 1.0f;
    // Font units go to block units at nominal size N; with N = 256, 1024 becomes 256.
    auto toBlock = [N](float v) { return int32_t(int64_t(v * float(N)) / 1024); };

    GCountedRef<GmvCompactFontEncoder> encoder = GCountedRef<GmvCompactFontEncoder>::Adopt(new GmvCompactFontEncoder);
    if (!encoder) return nullptr;
    encoder->StartFont(name.ToCStr(), flags, uint32_t(N));
    if (!noShapes) {
        const uint32_t shapeTag = tagCode == 75 ? 75 : 22;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t start = int64_t(tableStart) + offsets[i];
            // Each glyph's record runs to the next glyph's offset, and the last one to the code
            // table; offsets that go backwards or past the tag end give null.
            const int64_t stop = i + 1 < count ? int64_t(tableStart) + offsets[i + 1] : codeTable;
            if (start > stop || stop > end) return nullptr;
            s->SetPosition(int32_t(start));
            GCountedRef<GmvRecordShape> shape = GCountedRef<GmvRecordShape>::Adopt(new GmvRecordShape());
            if (!shape || !shape->Read(run, shapeTag, int32_t(stop - start), false, nullptr)) return nullptr;
            encoder->StartGlyph();
            GCountedRef<GmvPathIterator> it = GCountedRef<GmvPathIterator>::Adopt(shape->CreatePathIterator());
            GmvPathElement el;
            while (it && it->Next(&el)) {
                if (el.Type == GmvPathElement::Kind_Start)
                    encoder->MoveTo(toBlock(el.Cx), toBlock(el.Cy));
                else if (el.Type == GmvPathElement::Kind_Edge && el.Curve)
                    encoder->CurveTo(toBlock(el.Cx), toBlock(el.Cy), toBlock(el.Ax), toBlock(el.Ay));
                else if (el.Type == GmvPathElement::Kind_Edge)
                    encoder->LineTo(toBlock(el.Ax), toBlock(el.Ay));
                else if (el.Type == GmvPathElement::Kind_EndShape)
                    break;
            }
            encoder->EndGlyph(params.MergeContours);
        }
        // After the last glyph the stream must stand exactly at the code table.
        if (s->GetPosition() != codeTable) return nullptr;
    } else if (codeTable < end) {
        s->SetPosition(int32_t(codeTable));
        flags |= GmvFont::Font_NoShapes;
        for (uint32_t i = 0; i < count; ++i) {
            encoder->StartGlyph();
            encoder->EndGlyph(params.MergeContours);
        }
    } else {
        return nullptr;
    }
    // One code per glyph, two bytes each when codes are wide.
    if (left() < int32_t(count) * (wideCodes ? 2 : 1)) return nullptr;
    for (uint32_t i = 0; i < count; ++i) encoder->SetGlyphCode(i, wideCodes ? s->ReadU16() : s->ReadU8());
    float ascent = 0, descent = 0, leading = 0;
    if (hasLayout) {
        // The three metrics and one 2-byte advance per glyph must fit before any of them is read.
        if (left() < 6 + int32_t(count) * 2) return nullptr;
        ascent = float(s->ReadS16()) * scale;
        descent = float(s->ReadS16()) * scale;
        leading = float(s->ReadS16()) * scale;
        // The metrics are truncated to whole font units before conversion to block units.
        encoder->SetMetrics(int32_t(int64_t(int32_t(ascent)) * N / 1024), int32_t(int64_t(int32_t(descent)) * N / 1024),
                            int32_t(int64_t(int32_t(leading)) * N / 1024));
        for (uint32_t i = 0; i < count; ++i)
            encoder->SetAdvance(i, int32_t(int64_t(int32_t(float(s->ReadU16()) * scale)) * N / 1024));
        // The per-glyph bounds are read only to move past them; the compacted font uses the
        // outline boxes instead.
        for (uint32_t i = 0; i < count; ++i) {
            if (left() < 1) return nullptr;
            GRect<float> discarded;
            s->ReadRect(&discarded);
            if (left() < 0) return nullptr;
        }
        if (left() < 2) return nullptr;
        const uint32_t kerningCount = s->ReadU16();
        const int32_t recordSize = (wideCodes ? 4 : 2) + 2;
        for (uint32_t i = 0; i < kerningCount; ++i) {
            // A kerning table longer than the tag keeps the pairs read so far and stops with one
            // log line.
            if (left() < recordSize) {
                run->LogError("Error: Corrupted file %s, kerning table of the font '%s' is longer than tagLength.\n",
                              s->GetFileName().ToCStr(), name.IsEmpty() ? "<noname>" : name.ToCStr());
                break;
            }
            const uint16_t a = wideCodes ? s->ReadU16() : s->ReadU8();
            const uint16_t b = wideCodes ? s->ReadU16() : s->ReadU8();
            const int32_t adjustment = int32_t(float(s->ReadS16()) * scale);
            encoder->AddKerning(a, b, int32_t(int64_t(adjustment) * N / 1024));
        }
    }
    encoder->FinishFont();
    // Values the block cannot store or an encoder failure send the tag to the plain reader.
    if (encoder->IsOutOfRange() || encoder->HasFailed()) {
        run->LogWarning("Warning: font '%s' does not fit a compacted font and is kept as read.\n",
                        name.IsEmpty() ? "<noname>" : name.ToCStr());
        return readPlainly();
    }
    auto* font = new (heap) GmvCompactedFont;
    if (!font) return nullptr;
    if (!font->SetBlock(encoder->TakeBytes())) {
        font->Release();
        return readPlainly();
    }
    font->SetFontFlags(flags);
    // The compacted font's metrics stay in font units, as read from the tag rather than from the
    // block.
    font->SetMetrics(ascent, descent, leading);
    return font;
}
