/*
 * Supplies system fonts through GDI on one device context held by the provider. The provider owns
 * the hinting rules, with rule 0 as the fallback that the constructor always adds, and a shared
 * outline buffer; each font it creates keeps a reference to it. A font builds a nominal-size GDI
 * font when constructed, reads the face's metrics and kerning pairs from it, and caches glyph
 * metrics per character code on first lookup. Shapes come from GDI's native outlines converted to
 * packed paths, and rasters from its 1-bit bitmaps expanded to bytes. Each GDI call first selects
 * a font into the shared context and afterwards restores the previous one.
 */
#include "movieplayer/font/GmvWin32FontProvider.h"

#include <cstring>

#include "platform/text/Unicode.h"

GmvFontProvider::~GmvFontProvider() = default;

namespace {

// The size the shared outline buffer gets on first use; a larger need grows it to that need plus
// this much.
constexpr uint32_t kFirstOutlineSize = 1016;

// Bytes of GDI's records, read whole.
template <class T>
bool ReadAt(const uint8_t* data, uint32_t size, uint32_t at, T* out) {
    // Compares the remaining length instead of computing at + sizeof(T), so a large offset cannot
    // wrap the sum.
    if (at > size || size - at < sizeof(T)) return false;
    std::memcpy(out, data + at, sizeof(T));
    return true;
}

}  // namespace

// ---- Provider ----

GmvWin32FontProvider::GmvWin32FontProvider(plat::HDC dc) : dc_(dc) { rules_.PushBack(GmvFontHintingRule{}); }

GmvWin32FontProvider::~GmvWin32FontProvider() = default;

const GmvFontHintingRule& GmvWin32FontProvider::RuleFor(const char* name) const {
    // Face names compare without letter case, and rules with an empty face name never match; rule
    // 0 answers every face that no rule names.
    for (size_t i = 0; i < rules_.GetSize(); ++i)
        if (!rules_[i].FaceName.IsEmpty() && GString::CompareNoCase(rules_[i].FaceName.ToCStr(), name) == 0)
            return rules_[i];
    return rules_[0];
}

GmvFont* GmvWin32FontProvider::CreateFont(const char* name, uint32_t flags) {
    if (!name) return nullptr;
    auto* font = new GmvWin32Font(this, name, flags);
    if (!font) return nullptr;
    // A face the system lacks, or a name that could not be converted, leaves no nominal font; the
    // half-built font is released instead of being returned.
    if (!font->HasNominalFont()) {
        font->Release();
        return nullptr;
    }
    return font;
}

void GmvWin32FontProvider::ListFonts(GmvArrayStorage<GString>* names) {
    plat::LOGFONTW request{};
    request.lfCharSet = plat::DEFAULT_CHARSET;
    // Appends the full name of every font the context enumerates across all character sets; the
    // callback returns 1 to keep going.
    plat::EnumFontFamiliesExW(
        dc_, &request,
        [](const plat::LOGFONTW* font, const plat::TEXTMETRICW*, uint32_t, plat::LPARAM param) {
            const auto* e = reinterpret_cast<const plat::ENUMLOGFONTEXW*>(font);
            auto* list = reinterpret_cast<GmvArrayStorage<GString>*>(param);
            GString name;
            name.AppendWide(e->elfFullName);
            list->PushBack(name);
            return 1;
        },
        reinterpret_cast<plat::LPARAM>(names), 0);
}

// ---- Font ----

GmvWin32Font::GmvWin32Font(GmvWin32FontProvider* provider, const char* name, uint32_t flags)
    : provider_(provider), name_(name) {
    // The font keeps the provider, whose context and outline buffer it uses, until its destructor
    // releases it.
    provider_->AddRef();
    // Only the request's bits in 0x303 are kept, and 0x30 is always added.
    flags_ = (flags & 0x303u) | 0x30u;
    hinting_ = provider_->RuleFor(name);
    const auto wide = plat::Utf8ToUtf16(name);
    // A name that is not valid UTF-8, or is LF_FACESIZE or more UTF-16 units long (no room left
    // for the terminator), returns early with no nominal font.
    if (!wide || wide->size() >= size_t(plat::LF_FACESIZE) || !wideName_.Resize(wide->size() + 1)) return;
    for (size_t i = 0; i < wide->size(); ++i) wideName_[i] = (*wide)[i];
    wideName_[wide->size()] = 0;

    // Only a face the system has: the enumeration's callback tells that it was called.
    plat::LOGFONTW request{};
    request.lfCharSet = plat::DEFAULT_CHARSET;
    std::memcpy(request.lfFaceName, wideName_.GetData(), wideName_.GetSize() * sizeof(char16_t));
    bool exists = false;
    plat::EnumFontFamiliesExW(
        provider_->GetDC(), &request,
        [](const plat::LOGFONTW*, const plat::TEXTMETRICW*, uint32_t, plat::LPARAM param) {
            *reinterpret_cast<bool*>(param) = true;
            // Returning 0 stops the enumeration at the first match.
            return 0;
        },
        reinterpret_cast<plat::LPARAM>(&exists), 0);
    if (!exists) return;
    // A negative height asks GDI for a character height of kNominalSize pixels instead of a cell
    // height.
    nominal_ = MakeFont(-int32_t(kNominalSize));
    if (!nominal_) return;

    const plat::HDC dc = provider_->GetDC();
    plat::HGDIOBJ old = plat::SelectObject(dc, nominal_);
    plat::TEXTMETRICW m{};
    if (plat::GetTextMetricsW(dc, &m)) {
        leading_ = float(m.tmExternalLeading) * kScale;
        ascent_ = float(m.tmAscent) * kScale;
        descent_ = float(m.tmDescent) * kScale;
    }
    const uint32_t pairs = plat::GetKerningPairsW(dc, 0, nullptr);
    if (pairs > 0) {
        GmvArrayStorage<plat::KERNINGPAIR> list;
        // The second call gets a quarter more room than the first call's count, and only the count
        // it returns is used.
        if (list.Resize(pairs + pairs / 4)) {
            const uint32_t n = plat::GetKerningPairsW(dc, uint32_t(list.GetSize()), list.GetData());
            for (uint32_t i = 0; i < n; ++i)
                kerning_.Set(list[i].wFirst, list[i].wSecond, float(list[i].iKernAmount) * kScale);
        }
    }
    plat::SelectObject(dc, old);
}

GmvWin32Font::~GmvWin32Font() {
    if (sized_) plat::DeleteObject(sized_);
    if (nominal_) plat::DeleteObject(nominal_);
    provider_->Release();
}

plat::HFONT GmvWin32Font::MakeFont(int32_t height) const {
    const uint32_t flags = GetFontFlags();
    return plat::CreateFontW(height, 0, 0, 0, (flags & Font_Bold) ? plat::FW_BOLD : plat::FW_NORMAL,
                             (flags & Font_Italic) ? 1 : 0, 0, 0, plat::DEFAULT_CHARSET, plat::OUT_DEFAULT_PRECIS,
                             plat::CLIP_DEFAULT_PRECIS, plat::ANTIALIASED_QUALITY,
                             plat::DEFAULT_PITCH | plat::FF_DONTCARE, wideName_.GetData());
}

plat::HFONT GmvWin32Font::SizedFont(uint32_t size) {
    // Only one sized font is cached; asking for another size deletes it and builds a new one, so
    // alternating between two sizes rebuilds it every time.
    if (sized_ && sizedSize_ == size) return sized_;
    if (sized_) plat::DeleteObject(sized_);
    sized_ = MakeFont(-int32_t(size));
    // A failed build leaves the size at 0, so the next call tries again.
    sizedSize_ = sized_ ? size : 0;
    return sized_;
}

int GmvWin32Font::GetGlyphIndex(uint32_t code) {
    // Codes above 0xFFFF are refused, because the code map is keyed by 16-bit codes.
    if (!nominal_ || code > 0xFFFF) return -1;
    const int known = codes_.Find(code);
    // Each code is measured once; later lookups return its cached index.
    if (known >= 0) return known;
    const plat::HDC dc = provider_->GetDC();
    plat::HGDIOBJ old = plat::SelectObject(dc, nominal_);
    plat::GLYPHMETRICS m{};
    const plat::MAT2 identity = plat::IdentityMat2();
    const uint32_t r = plat::GetGlyphOutlineW(dc, code, plat::GGO_METRICS, &m, 0, nullptr, &identity);
    int index = -1;
    if (r != plat::GDI_ERROR) {
        Glyph g;
        g.Code = code;
        g.Advance = float(m.gmCellIncX) * kScale;
        g.Left = float(m.gmptGlyphOrigin.x) * kScale;
        // GDI's y axis grows upward, so the top is the origin's y negated, and the bottom adds the
        // black box height below it.
        g.Top = -float(m.gmptGlyphOrigin.y) * kScale;
        g.Right = g.Left + float(m.gmBlackBoxX) * kScale;
        g.Bottom = g.Top + float(m.gmBlackBoxY) * kScale;
        // An index is returned only when both the glyph and its code entry were stored.
        if (glyphs_.PushBack(g) && codes_.Set(uint16_t(code), uint32_t(glyphs_.GetSize() - 1)))
            index = int(glyphs_.GetSize() - 1);
    }
    plat::SelectObject(dc, old);
    return index;
}

bool GmvWin32Font::IsHinted(int glyphIndex, uint32_t size, int32_t mode, uint32_t maxSize) const {
    // Mode 0 turns hinting off, mode 2 hints every glyph and any other mode hints only CJK
    // characters; sizes above the rule's maximum and invalid indexes are never hinted.
    if (glyphIndex < 0 || size_t(glyphIndex) >= glyphs_.GetSize() || mode == 0 || size > maxSize) return false;
    if (mode == 2) return true;
    return Gmv_IsCjkCharacter(glyphs_[size_t(glyphIndex)].Code);
}

bool GmvWin32Font::IsHintedVectorGlyph(int glyphIndex, uint32_t pixelSize) {
    return IsHinted(glyphIndex, pixelSize, hinting_.VectorMode, hinting_.VectorMaxSize);
}

bool GmvWin32Font::IsHintedRasterGlyph(int glyphIndex, uint32_t pixelSize) {
    return IsHinted(glyphIndex, pixelSize, hinting_.RasterMode, hinting_.RasterMaxSize);
}

int64_t GmvWin32Font::FetchGlyph(uint32_t code, uint32_t format, plat::GLYPHMETRICS* metrics) {
    GmvArrayStorage<uint8_t>* buffer = provider_->GetOutlineBuffer();
    if (buffer->IsEmpty() && !buffer->Resize(kFirstOutlineSize)) return -1;
    const plat::HDC dc = provider_->GetDC();
    const plat::MAT2 identity = plat::IdentityMat2();
    uint32_t r = plat::GetGlyphOutlineW(dc, code, format, metrics, uint32_t(buffer->GetSize()), buffer->GetData(),
                                        &identity);
    // A buffer that is too small shows as an error or a size past the buffer; the size query with
    // no buffer then gives the need. Example: a 1500-byte outline grows the buffer to 2516 bytes.
    if (r == plat::GDI_ERROR || r > buffer->GetSize()) {
        const uint32_t need = plat::GetGlyphOutlineW(dc, code, format, metrics, 0, nullptr, &identity);
        if (need == plat::GDI_ERROR || !buffer->Resize(size_t(need) + kFirstOutlineSize)) return -1;
        r = plat::GetGlyphOutlineW(dc, code, format, metrics, uint32_t(buffer->GetSize()), buffer->GetData(),
                                   &identity);
        if (r == plat::GDI_ERROR || r > buffer->GetSize()) return -1;
    }
    // The byte count, which is 0 for a glyph without an outline; -1 means failure.
    return int64_t(r);
}

bool GmvWin32Font::ConvertOutline(const uint8_t* data, uint32_t size, bool nominal, GmvSystemGlyphShape* shape) {
    // Fixed 16.16 to font units (nominal face) or to twips (hinted size), y turned down.
    auto convert = [nominal](plat::FIXED f, bool negate) {
        const int64_t v = plat::FromFixed(f);
        // Example: a nominal coordinate of 12.0 becomes 12 * 1024 / 240 = 51 units after
        // truncation, and at a hinted size 12.0 becomes 240 twips.
        const int64_t scaled = nominal ? v * 1024 / 240 : v * 20;
        const int32_t units = int32_t(scaled / 65536);
        return negate ? -units : units;
    };
    GmvPathPacker packer;
    bool any = false;
    uint32_t at = 0;
    while (at < size) {
        plat::TTPOLYGONHEADER h;
        // Each polygon record states its own length; one too short for its header, or running past
        // the data, ends the parse.
        if (!ReadAt(data, size, at, &h) || h.cb < sizeof h || h.cb > size - at) break;
        const uint32_t end = at + h.cb;
        packer.Reset();
        packer.Fill0 = 1;
        packer.Fill1 = 0;
        packer.MoveTo(convert(h.pfxStart.x, false), convert(h.pfxStart.y, true));
        uint32_t p = at + sizeof h;
        // After the header come curve records: a 16-bit type, a 16-bit point count, then the
        // points. A count that runs past the polygon's end stops this polygon.
        while (p + 4 <= end) {
            uint16_t type = 0, count = 0;
            std::memcpy(&type, data + p, 2);
            std::memcpy(&count, data + p + 2, 2);
            const uint32_t pointsAt = p + 4;
            if (uint64_t(count) * sizeof(plat::POINTFX) > end - pointsAt) break;
            auto point = [&](uint32_t i) {
                plat::POINTFX pt;
                std::memcpy(&pt, data + pointsAt + i * sizeof pt, sizeof pt);
                return pt;
            };
            if (type == plat::TT_PRIM_LINE) {
                for (uint32_t i = 0; i < count; ++i) {
                    const plat::POINTFX pt = point(i);
                    packer.LineToAbs(convert(pt.x, false), convert(pt.y, true));
                }
            } else if (type == plat::TT_PRIM_QSPLINE && count >= 2) {
                // Between two quadratic control points the on-curve point is implied at their
                // midpoint, and the last segment ends on the record's final point.
                for (uint32_t i = 0; i + 1 < count; ++i) {
                    const plat::POINTFX c = point(i), n = point(i + 1);
                    plat::POINTFX a = n;
                    if (i + 2 < count) {
                        a.x = plat::ToFixed((plat::FromFixed(c.x) + plat::FromFixed(n.x)) / 2);
                        a.y = plat::ToFixed((plat::FromFixed(c.y) + plat::FromFixed(n.y)) / 2);
                    }
                    packer.CurveToAbs(convert(c.x, false), convert(c.y, true), convert(a.x, false), convert(a.y, true));
                }
            }
            // Records of any other type, and splines with fewer than 2 points, are skipped by
            // their point count.
            p = pointsAt + uint32_t(count) * sizeof(plat::POINTFX);
        }
        packer.ClosePath();
        // A polygon that produced no edges is dropped; a failed pack ends the parse and keeps the
        // polygons already packed.
        if (packer.GetEdgeCount() > 0) {
            if (!packer.PackPath(shape->GetBlocks(), &shape->Info)) break;
            any = true;
        }
        at = end;
    }
    packer.Clear();
    // False when no polygon was packed, and the caller then discards the shape.
    return any;
}

GmvShape* GmvWin32Font::GetGlyphShape(int glyphIndex, uint32_t pixelSize) {
    if (glyphIndex < 0 || size_t(glyphIndex) >= glyphs_.GetSize()) return nullptr;
    // An unhinted glyph is taken from the nominal font, and pixel size 0 then tells ConvertOutline
    // that the outline is in font units.
    if (!IsHintedVectorGlyph(glyphIndex, pixelSize)) pixelSize = 0;
    plat::HFONT font = pixelSize ? SizedFont(pixelSize) : nominal_;
    if (!font) return nullptr;
    const plat::HDC dc = provider_->GetDC();
    plat::HGDIOBJ old = plat::SelectObject(dc, font);
    plat::GLYPHMETRICS m{};
    const int64_t bytes = FetchGlyph(glyphs_[size_t(glyphIndex)].Code, plat::GGO_NATIVE, &m);
    GmvSystemGlyphShape* shape = nullptr;
    // An outline of 0 bytes, or a failed fetch, gives no shape.
    if (bytes > 0) {
        shape = new GmvSystemGlyphShape;
        if (shape) {
            shape->PixelSize = uint8_t(pixelSize);
            if (!ConvertOutline(provider_->GetOutlineBuffer()->GetData(), uint32_t(bytes), pixelSize == 0, shape)) {
                shape->Release();
                shape = nullptr;
            }
        }
    }
    plat::SelectObject(dc, old);
    return shape;
}

const GmvGlyphRaster* GmvWin32Font::GetGlyphRaster(int glyphIndex, uint32_t pixelSize) {
    // Only glyphs that the raster rule hints get a raster; an invalid index also fails here.
    if (!IsHintedRasterGlyph(glyphIndex, pixelSize)) return nullptr;
    plat::HFONT font = SizedFont(pixelSize);
    if (!font) return nullptr;
    const plat::HDC dc = provider_->GetDC();
    plat::HGDIOBJ old = plat::SelectObject(dc, font);
    plat::GLYPHMETRICS m{};
    const int64_t bytes = FetchGlyph(glyphs_[size_t(glyphIndex)].Code, plat::GGO_BITMAP, &m);
    const GmvGlyphRaster* result = nullptr;
    if (bytes >= 0) {
        // Set on every successful fetch, blank glyphs included.
        rasterMade_ = true;
        const uint8_t* bits = provider_->GetOutlineBuffer()->GetData();
        // GDI pads each 1-bit row to 32 bits. Example: a 20-pixel-wide box has a 4-byte pitch and
        // a 33-pixel one an 8-byte pitch.
        const uint32_t pitch = (m.gmBlackBoxX + 31) / 32 * 4;
        // Every row must lie inside what GDI wrote before any pixel is read.
        if (bytes > 0 && uint64_t(pitch) * m.gmBlackBoxY <= uint64_t(bytes) &&
            raster_.Pixels.Resize(size_t(m.gmBlackBoxX) * m.gmBlackBoxY)) {
            raster_.Width = m.gmBlackBoxX;
            raster_.Height = m.gmBlackBoxY;
            raster_.OriginX = -m.gmptGlyphOrigin.x;
            raster_.OriginY = m.gmptGlyphOrigin.y;
            // Bit 7 of each byte is the leftmost pixel; set bits become 255 and clear bits 0.
            for (uint32_t y = 0; y < m.gmBlackBoxY; ++y)
                for (uint32_t x = 0; x < m.gmBlackBoxX; ++x)
                    raster_.Pixels[size_t(y) * m.gmBlackBoxX + x] =
                        ((bits[y * pitch + x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
            // The raster is a single buffer inside the font, and the next call overwrites it.
            result = &raster_;
        } else if (bytes == 0 && raster_.Pixels.Resize(1)) {
            raster_.Width = raster_.Height = 1;
            raster_.OriginX = raster_.OriginY = 0;
            raster_.Pixels[0] = 0;
            result = &raster_;
        }
    }
    plat::SelectObject(dc, old);
    return result;
}

float GmvWin32Font::GetAdvance(int glyphIndex) {
    // An unknown index gets a default advance of 512; width and height below fall back to 512 and
    // 1024.
    if (glyphIndex < 0 || size_t(glyphIndex) >= glyphs_.GetSize()) return 512.0f;
    return glyphs_[size_t(glyphIndex)].Advance;
}

float GmvWin32Font::GetKerningAdjustment(uint32_t firstCode, uint32_t secondCode) {
    // Kerning pairs are keyed by character codes, not by glyph indexes.
    return kerning_.Find(firstCode, secondCode);
}

float GmvWin32Font::GetGlyphWidth(int glyphIndex) {
    if (glyphIndex < 0 || size_t(glyphIndex) >= glyphs_.GetSize()) return 512.0f;
    return glyphs_[size_t(glyphIndex)].Right - glyphs_[size_t(glyphIndex)].Left;
}

float GmvWin32Font::GetGlyphHeight(int glyphIndex) {
    if (glyphIndex < 0 || size_t(glyphIndex) >= glyphs_.GetSize()) return 1024.0f;
    return glyphs_[size_t(glyphIndex)].Bottom - glyphs_[size_t(glyphIndex)].Top;
}

GRect<float> GmvWin32Font::GetGlyphBounds(int glyphIndex) {
    if (glyphIndex < 0 || size_t(glyphIndex) >= glyphs_.GetSize()) return MissingGlyphBounds();
    const Glyph& g = glyphs_[size_t(glyphIndex)];
    return GRect<float>{g.Left, g.Top, g.Right, g.Bottom};
}
