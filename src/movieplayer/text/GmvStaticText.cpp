/*
 * Loads DefineText and DefineText2 tags into a definition of positioned glyph runs, then turns
 * those runs into the lines of each placed character's line buffer and draws them. Read walks the
 * tag's records: a style byte sets font, colour, offsets and height, and the next nonzero byte
 * gives the run's glyph count. The character's constructor resolves each run's font and fills one
 * line per drawable run, with offsets taken from the text area. Display culls against the stage,
 * draws any highlight geometry, and then draws the lines. The frame-advance flag is set at most
 * once per movie advance.
 */
#include "movieplayer/text/GmvStaticText.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/text/GmvTextHighlighter.h"

namespace {

// Bits of a style-change byte: the font flag also brings the text height, which is read after both
// offsets.
constexpr uint8_t kHasFont = 0x08;
constexpr uint8_t kHasColor = 0x04;
constexpr uint8_t kHasYOffset = 0x02;
constexpr uint8_t kHasXOffset = 0x01;
// Tag code 33 reads colours with alpha; code 11 reads RGB only.
constexpr uint32_t kDefineText2 = 33;
// A compact line counts its glyphs in 8 bits.
constexpr size_t kWideGlyphCount = 256;

// Damaged runs can place text anywhere a float reaches: positions are kept within 32 bits.
int32_t RoundHalfAway(float v) {
    // Rounds half away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const float r = v < 0 ? v - 0.5f : v + 0.5f;
    // Out-of-range values and NaN (which fails both comparisons) are pinned to about ±2^31 rather
    // than cast.
    if (!(r > -2147483520.0f)) return -2147483520;
    if (!(r < 2147483520.0f)) return 2147483520;
    return int32_t(r);
}

// The bits a read of that width takes from the stream (it reads at most 32).
int BitsOf(int width) { return width < 0 ? 0 : std::min(width, 32); }

// Edges count: rectangles that only touch intersect, so text lying on the frame's edge is still
// drawn.
bool Intersects(const GRect<float>& a, const GRect<float>& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

// ---- Definition -------------------------------------------------------------------------

GmvStaticTextDef::~GmvStaticTextDef() { ReleaseRecords(); }

void GmvStaticTextDef::TextRecord::ResizeGlyphs(size_t count) { Glyphs.resize(count); }

// Appends to the glyphs already there; each entry reads its index and then its signed advance,
// both at the clamped widths.
void GmvStaticTextDef::TextRecord::ReadGlyphs(GmvStream* stream, unsigned count, int glyphBits, int advanceBits) {
    const size_t first = Glyphs.size();
    ResizeGlyphs(first + count);
    for (size_t i = first; i < Glyphs.size(); ++i) {
        Glyphs[i].Index = stream->ReadUInt(BitsOf(glyphBits));
        Glyphs[i].Advance = float(stream->ReadSInt(BitsOf(advanceBits)));
    }
}

float GmvStaticTextDef::TextRecord::GetWidth() const {
    float width = 0;
    for (const Glyph& g : Glyphs) width += g.Advance;
    return width;
}

// The record lives in the vector, so the pointer is valid only until the next append.
GmvStaticTextDef::TextRecord* GmvStaticTextDef::AddRecord() {
    Records.emplace_back();
    return &Records.back();
}

bool GmvStaticTextDef::HitTestCharacter(const GPoint<float>& localPoint, bool, GmvCharacter*) {
    return PointInBounds(localPoint);
}

GmvCharacter* GmvStaticTextDef::CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id,
                                                        GmvMovieBinding* binding) {
    return GmvStaticText::Create(this, parent, id, binding);
}

// The tag order is bounds, matrix, the two bit widths, then records until a zero byte. Every
// fixed-size read checks the bytes left in the tag first.
bool GmvStaticTextDef::Read(GmvLoadRun* run, uint32_t tagCode) {
    GmvStream* s = run->GetStream();
    s->ReadRect(&Bounds);
    s->ReadMatrix(&Matrix);
    s->LogParse("  TextRect = { l: %f, t: %f, r: %f, b: %f }\n", double(Bounds.left), double(Bounds.top),
                double(Bounds.right), double(Bounds.bottom));
    s->LogParse("  mat:\n");
    if (s->GetTagBytesLeft() < 2) return false;
    const int glyphBits = s->ReadU8();
    const int advanceBits = s->ReadU8();
    // Bits per glyph entry, used to check that a whole glyph record fits before it is read;
    // example: 8-bit indices and 5-bit advances make 13.
    const int entryBits = BitsOf(glyphBits) + BitsOf(advanceBits);

    GmvResourceHandle font;
    float height = 0, x = 0, y = 0;
    uint32_t color = 0xFF000000u;  // a first run without a colour draws black
    uint16_t fontId = 0;
    bool styleRead = false;
    s->LogParse("begin text records\n");
    // Nonzero bytes alternate: a style byte, then a glyph count. Style values carry over into
    // later records until a style byte changes them.
    for (;;) {
        if (s->GetTagBytesLeft() < 1) return false;
        const uint8_t byte = s->ReadU8();
        if (byte == 0) break;
        if (styleRead) {
            styleRead = false;
            s->LogParse("  GlyphRecords: count = %d\n", int(byte));
            // The glyph entries must lie within the tag before any is read.
            if (int64_t(byte) * entryBits > int64_t(s->GetTagBytesLeft()) * 8) return false;
            TextRecord* r = AddRecord();
            r->Font = font;
            r->TextHeight = height;
            r->Color = color;
            r->XOffset = x;
            r->YOffset = y;
            r->FontId = fontId;
            r->ReadGlyphs(s, byte, glyphBits, advanceBits);
            // A run without its own x continues where this one ends.
            x += r->GetWidth();
            continue;
        }
        styleRead = true;
        s->LogParse("  text style change\n");
        if (byte & kHasFont) {
            if (s->GetTagBytesLeft() < 2) return false;
            fontId = s->ReadU16();
            s->LogParse("  HasFont: font id = %d\n", int(fontId));
            // A font id that names nothing leaves an empty handle; the character later skips such
            // records and logs an error.
            if (!run->GetLoadData()->GetResourceHandle(&font, fontId)) font = GmvResourceHandle();
        }
        if (byte & kHasColor) {
            const int size = tagCode == kDefineText2 ? 4 : 3;
            if (s->GetTagBytesLeft() < size) return false;
            color = (tagCode == kDefineText2 ? s->ReadRgba() : s->ReadRgb()).ToARGB();
            s->LogParse("  HasColor\n");
        }
        if (byte & kHasXOffset) {
            if (s->GetTagBytesLeft() < 2) return false;
            x = float(s->ReadS16());
            s->LogParse("  XOffset = %g\n", double(x));
        }
        if (byte & kHasYOffset) {
            if (s->GetTagBytesLeft() < 2) return false;
            y = float(s->ReadS16());
            s->LogParse("  YOffset = %g\n", double(y));
        }
        if (byte & kHasFont) {
            if (s->GetTagBytesLeft() < 2) return false;
            height = float(s->ReadU16());
            s->LogParse("  TextHeight = %g\n", double(height));
        }
    }
    s->LogParse("end text records\n");
    return true;
}

// The first two bytes are the character id; if they are missing, nothing is created.
void Gmv_DefineTextLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    auto* definition = new (data->GetMovieHeap()) GmvStaticTextDef;
    // The heap's new may yield null here, and then the tag is skipped with an error.
    if (!definition) {
        run->LogError("Error: GmvLoader - no memory for text %d, tag %d at offset %d skipped\n", int(id),
                      int(tag.TagType), tag.TagOffset);
        return;
    }
    run->GetStream()->LogParse("TextCharacter, id = %d\n", int(id));
    // A short tag is logged, but the records read so far stay and the definition is still used.
    if (!definition->Read(run, tag.TagType))
        run->LogError("Error: GmvLoader - text %d of tag %d at offset %d is cut short\n", int(id), int(tag.TagType),
                      tag.TagOffset);
    // A text inside a sprite's body is read but not registered.
    if (!run->IsLoadingSprite()) {
        definition->SetResourceId(id);
        data->AddResource(id, definition);
    }
    // The loader's own reference is dropped in both cases, whether or not the definition was
    // registered.
    definition->Release();
}

// Both tag codes share one loader; the code is passed on to Read to choose the colour width.
void Gmv_InstallStaticTextLoaders(GmvTagTable* table) {
    table->SetTagLoader(11, Gmv_DefineTextLoader);
    table->SetTagLoader(33, Gmv_DefineTextLoader);
}

// ---- Character --------------------------------------------------------------------------

GmvStaticText* GmvStaticText::Create(GmvStaticTextDef* definition, GmvScriptCharacter* parent, uint32_t id,
                                     GmvMovieBinding* binding) {
    // Instances go on the movie's heap when a parent reaches a movie root; otherwise they go on
    // the global heap.
    MovieImpl* root = parent ? parent->QueryMovieRoot() : nullptr;
    GMemoryHeap* heap = root ? root->GetHeap() : GMemoryHeap::GetGlobalHeap();
    return new (heap) GmvStaticText(definition, parent, id, binding);
}

GmvStaticText::GmvStaticText(GmvStaticTextDef* definition, GmvScriptCharacter* parent, uint32_t id,
                             GmvMovieBinding* binding)
    : GmvPlainCharacter(definition, parent, id) {
    // Paired with the Release in the destructor.
    definition->AddRef();
    GmvLogSink* log = parent ? parent->QueryLog() : nullptr;

    // The lines are placed from the text area's left-top: the bounds in the text's own space,
    // always holding the origin the runs are measured from.
    GMatrix2D inverse;
    // Example: identity matrix and bounds (10, 20, 200, 60) give an area of (0, 0, 200, 60) after
    // the origin is added; bounds (-100, -50, 200, 60) stay as they are.
    inverse.SetInverse(definition->Matrix);
    GRect<float> area;
    inverse.EncloseTransform(&area, definition->Bounds);
    area.left = std::min(area.left, 0.0f);
    area.top = std::min(area.top, 0.0f);
    area.right = std::max(area.right, 0.0f);
    area.bottom = std::max(area.bottom, 0.0f);
    // The area is set before any run is turned into a line, so a run that cannot be drawn
    // leaves the character's place as the definition gives it.
    lines_.SetVisibleRect(area);

    // The imported-font scan is done only for the first placement of a definition; the flag is set
    // at the end of this constructor.
    const bool checkImports = !definition->HasFlag(GmvStaticTextDef::Flag_ImportChecked);
    GmvMovieLoadData* loadData =
        binding && binding->GetDefinition() ? binding->GetDefinition()->GetLoadData() : nullptr;
    int32_t textPos = 0;
    size_t lineIndex = 0;
    for (const GmvStaticTextDef::TextRecord& r : definition->Records) {
        // A handle that holds no resource but an index is resolved through the binding; only a
        // font resource with a font is drawn.
        GCountedRef<GmvResource> resource(r.Font.GetResource());
        if (!resource && r.Font.IsIndex() && binding) resource = binding->ResolveHandle(r.Font);
        const bool isFont = resource && resource->GetResourceTypeCode() == GmvFontResource::kTypeCode;
        GmvFontResource* fontResource = isFont ? static_cast<GmvFontResource*>(resource.Get()) : nullptr;
        GmvFont* font = fontResource ? fontResource->GetFont() : nullptr;
        // A run without a font makes no line, so lineIndex and textPos do not advance for it.
        if (!font) {
            if (log) log->LogError("Error: text style with undefined font; FontId = %d\n", int(r.FontId));
            continue;
        }
        // Warns for each import symbol whose bind index matches the run's font index.
        if (checkImports && r.Font.IsIndex() && loadData) {
            for (GmvImportRecord* imp = loadData->GetFirstImport(); imp; imp = imp->Next)
                for (size_t i = 0; i < imp->Symbols.GetSize(); ++i)
                    if (imp->Symbols[i].BindIndex == r.Font.GetBindIndex() && log)
                        log->LogWarning("Warning: static text uses imported font! FontId = %d, import name = %s\n",
                                        int(r.FontId), imp->Symbols[i].Name.ToCStr());
        }
        auto* handle = new GmvFontHandle(nullptr, fontResource, 0, 1.0f, nullptr, fontResource->GetBinding());
        if (!handle) continue;

        const bool layout = (font->GetFontFlags() & GmvFont::Font_HasLayout) != 0;
        const size_t count = r.Glyphs.size();
        // One glyph slot per glyph and two side entries, for the font and the colour. The wide
        // line format is used for 256 or more glyphs, or for fonts with layout.
        GmvTextLine* line = lines_.InsertLine(lineIndex, count, 2, count >= kWideGlyphCount || layout);
        if (!line) {
            handle->Release();
            continue;
        }
        ++lineIndex;
        // Text positions run on across lines: runs of 3 and 5 glyphs start at 0 and 3.
        line->SetTextPos(textPos);
        line->SetNumChars(int32_t(count));
        textPos += int32_t(count);
        // Offsets are measured from the area's left-top; example: XOffset 40 with area.left -100
        // gives 140.
        line->SetOffsetX(RoundHalfAway(r.XOffset - area.left));
        if (layout) {
            // With layout the run's y is its baseline, so the line's top is one text height above
            // it and the baseline is kept.
            line->SetOffsetY(RoundHalfAway(r.YOffset - r.TextHeight - area.top));
            line->SetBaseline(r.TextHeight);
        } else {
            line->SetOffsetY(RoundHalfAway(r.YOffset - area.top));
        }

        GmvTextLineGlyph* glyphs = line->GetGlyphs();
        int64_t width = 0;
        for (size_t i = 0; i < count; ++i) {
            GmvTextLineGlyph& g = glyphs[i];
            g = GmvTextLineGlyph();
            // Lines hold 16-bit indices: a larger one names no glyph rather than another.
            const uint32_t index = r.Glyphs[i].Index;
            // Example: index 70000 does not fit in 16 bits, so it becomes kNoGlyph.
            g.Index = index < GmvTextLineGlyph::kNoGlyph ? uint16_t(index) : GmvTextLineGlyph::kNoGlyph;
            // The advance is clamped before the cast so that a huge or damaged float still lands
            // in range.
            g.SetAdvance(int(std::clamp(r.Glyphs[i].Advance, -65535.0f, 65535.0f)));
            // The text height is divided by 20 to get the glyph font size: 240 becomes 12.
            g.SetFontSize(r.TextHeight / 20.0f);
            g.SetCharCount(1);
            // Summed in 64 bits so that many large advances cannot overflow before the clamp
            // below.
            width += g.GetAdvance();
        }
        GmvTextLineSideEntry* side = line->GetSideEntries();
        if (count > 0) {
            // Only the first glyph starts the font and colour, which the side entries carry for
            // the whole line.
            glyphs[0].Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_NewFont |
                               GmvTextLineGlyph::Flag_NewColor;
            side[0].Font = handle;  // the line takes the reference
            side[1].Color = r.Color;
        } else {
            handle->Release();
        }
        if (layout) {
            // The width is clamped to 0..INT32_MAX.
            line->SetWidth(int32_t(std::max<int64_t>(std::min<int64_t>(width, INT32_MAX), 0)));
            // The height is the text height plus the descent, scaled per 1024 units; example:
            // height 240 and descent 205 give 240 + 48.05, rounded to 288.
            line->SetHeight(RoundHalfAway(r.TextHeight + r.TextHeight / 1024.0f * font->GetDescent()));
            // The area grows to hold each layout line's box. Lines from fonts without layout do
            // not widen it.
            GRect<float> grown = lines_.GetVisibleRect();
            grown.right = std::max(grown.right, area.left + float(line->GetOffsetX() + line->GetWidth()));
            grown.bottom = std::max(grown.bottom, area.top + float(line->GetOffsetY() + line->GetHeight()));
            lines_.SetVisibleRect(grown);
        }
    }
    // Marks the buffer as static text once all lines are in.
    lines_.SetFlags(GmvTextLineBuffer::Flag_Static);
    definition->SetFlag(GmvStaticTextDef::Flag_ImportChecked);
}

// The lines hold font handle references; they are removed before the definition is released.
GmvStaticText::~GmvStaticText() {
    delete highlighter_;
    if (highlightShape_) highlightShape_->Release();
    lines_.RemoveAllLines();
    definition_->Release();
}


// Lazily made and then kept; FindHighlighter returns null until this has run.
GmvTextHighlighter* GmvStaticText::GetHighlighter() {
    if (!highlighter_) highlighter_ = new GmvTextHighlighter;
    return highlighter_;
}

// Blur comes from the character's filter. Advanced anti-aliasing sets the same two low flag bits
// on both the glyph and the filter parameters.
GmvTextDisplayParams GmvStaticText::MakeDisplayParams() const {
    GmvTextDisplayParams p;
    p.Glyph.BlurX = filter_.BlurX;
    p.Glyph.BlurY = filter_.BlurY;
    p.Glyph.Strength = filter_.BlurStrength;
    if (GetDefinition()->HasFlag(GmvStaticTextDef::Flag_AdvancedAntiAliasing)) {
        p.Glyph.Flags |= 0x03;
        p.Filter.Flags |= 0x03;
    }
    return p;
}

void GmvStaticText::Display(GmvDisplayContext* context) {
    // Nothing is drawn without a context and a renderer.
    if (!context || !context->renderer) return;
    // The context holds the parent's transforms with this character's already prepended.
    const GMatrix2D world = context->matrix;
    const GmvColorTransform cx = context->colorTransform;
    GmvStaticTextDef* def = GetDefinition();
    // Culling compares the definition's bounds in world space with the root's visible frame; an
    // empty or inverted frame skips the test.
    if (!(context->renderFlags & kRenderNoCulling)) {
        if (auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot())) {
            GRect<float> bounds;
            world.EncloseTransform(&bounds, def->Bounds);
            const GRect<float> frame = root->GetVisibleFrameRect();
            if (frame.right > frame.left && frame.bottom > frame.top && !Intersects(bounds, frame)) return;
        }
    }
    const GmvTextDisplayParams params = MakeDisplayParams();
    GMatrix2D m = world;
    // The line offsets are in the text's own space, so the definition's matrix is prepended to the
    // world matrix.
    m.Prepend(def->Matrix);
    // Highlight geometry is rebuilt only when the highlighter marks its background invalid, and is
    // otherwise reused.
    if (highlighter_ && highlighter_->GetCount() > 0) {
        if (!highlightShape_) highlightShape_ = new GmvShapeMeshProvider;
        GmvShapeRenderContext shapeContext;
        if (highlightShape_ && Gmv_InitShapeRenderContext(&shapeContext, *context)) {
            if (!highlighter_->IsBackgroundValid()) {
                highlighter_->BuildGeometry(highlightShape_, lines_, lines_.GetVisibleRect(), 0, 0, 0);
                highlighter_->SetBackgroundValid();
            }
            highlightShape_->Display(&shapeContext, m, cx, 0, false);
        }
    }
    // Plain characters are not stepped: the movie's count of advanced frames tells.
    if (MovieImpl* movie = QueryMovieRoot()) {
        // Only the first display after the movie's count changes passes "advanced" to the lines;
        // the flag is cleared once they are drawn.
        if (movie->frameAdvanceCount != seenAdvanceCount_) SetAdvanced(true);
        seenAdvanceCount_ = movie->frameAdvanceCount;
    }
    lines_.Display(context, m, cx, IsAdvanced(), params, nullptr);
    SetAdvanced(false);
}
