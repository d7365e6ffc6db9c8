/*
 * Rasterises single characters from a FreeType face held in memory into cached ARGB glyph bitmaps
 * with an outline, then copies them into Direct3D textures. It also provides the quad, billboard
 * and texture-cache helpers that the name pads and the two owned drawers share. Create reads the
 * font file, opens the face, sets its size and emboldening strength, and makes the battle-message
 * and talk-balloon drawers. Release undoes all of it and also runs at the start of a repeated
 * Create and in the destructor. A character goes RenderGlyph → LoadCharacter → RasterGray or
 * RasterMono → CachedGlyph → CopyCharTexData, and LayoutRun strings glyphs along a pen position.
 */
#include "engine/gui/QelUIFreeTypeNamePad.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/gui/QelUIBattleMsg.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUITalkBalloon.h"
#include "engine/render/QelRender.h"
#include "platform/text/CodePage.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

// ---- Shared pieces of the three drawers -------------------------------------------------

void QelAgeTextTextures(QelTextTextureCache& cache) {
    QelRender* render = QelRender::GetInstance();
    // Without a render instance nothing ages and nothing is released.
    if (!render) return;
    const float elapsed = render->GetElapsedTime();
    for (auto it = cache.begin(); it != cache.end();) {
        it->second.age += elapsed;
        // Ages only grow here; an entry is released and erased once its total exceeds kTextureLife
        // (10 seconds).
        if (it->second.age > QelUIFreeTypeNamePad::kTextureLife) {
            if (it->second.texture) it->second.texture->Release();
            // erase hands back the next iterator, keeping the loop valid while removing.
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

// Releases every texture and empties the cache regardless of age.
void QelReleaseTextTextures(QelTextTextureCache& cache) {
    for (auto& [text, entry] : cache)
        if (entry.texture) entry.texture->Release();
    cache.clear();
}

void QelOverlayQuad::Reset() {
    static constexpr float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    static constexpr float kV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        v[i].z = 0.0f;
        v[i].u = kU[i];
        v[i].v = kV[i];
    }
}

void QelOverlayQuad::SetColour(uint32_t colour) {
    for (auto& vertex : v) vertex.colour = colour;
}

// The corners follow the same order as the texture coordinates Reset gives them.
void QelOverlayQuad::SetRect(float left, float right, float bottom, float top) {
    v[0].x = left;
    v[0].y = top;
    v[1].x = right;
    v[1].y = top;
    v[2].x = right;
    v[2].y = bottom;
    v[3].x = left;
    v[3].y = bottom;
}

dx::Matrix QelBillboardOf(QelCamera* camera) {
    dx::Matrix view;
    camera->GetViewMatrix(&view);
    // Dropping the translation leaves only the view rotation, whose inverse turns a quad to face
    // the camera.
    view._41 = view._42 = view._43 = 0.0f;
    dx::Matrix out;
    dx::MatrixInverse(&out, nullptr, &view);
    return out;
}

dx::Matrix QelOverlayMatrix(float sx, float sy, float sz, const dx::Matrix& billboard, const dx::Vector3& position) {
    dx::Matrix scale, out;
    dx::MatrixScaling(&scale, sx, sy, sz);
    // Scale is applied before the billboard rotation; the translation row is then overwritten, so
    // any translation in billboard is ignored.
    dx::MatrixMultiply(&out, &scale, &billboard);
    out._41 = position.x;
    out._42 = position.y;
    out._43 = position.z;
    return out;
}

void QelDrawOverlayQuad(Device* device, BaseTexture* texture, const dx::Matrix& world, const QelOverlayQuad& quad) {
    device->SetTexture(0, texture);
    device->SetTransform(TS_WORLD, reinterpret_cast<const MatrixValue*>(&world));
    device->SetFVF(kOverlayFVF);
    // A fan of the four vertices gives 2 triangles, drawn from user memory in the overlay vertex
    // format.
    device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.v, sizeof(QelOverlayVertex));
}

void QelLogErrorCode(const char16_t* function, int line, std::u16string_view text, int32_t code) {
    MoString entry(text);
    entry += u" (";
    const std::string number = std::to_string(code);
    // Example: text "Lock" with code -5 gives "Lock (-5)".
    entry.append(number.begin(), number.end());
    entry += u")";
    QelLogWriteError(function, line, entry);
}

// ---- The renderer -----------------------------------------------------------------------

QelUIFreeTypeNamePad::QelUIFreeTypeNamePad() { m_Quad.Reset(); }

QelUIFreeTypeNamePad::~QelUIFreeTypeNamePad() { Release(); }

namespace {
// Converts to 26.6 fixed point: 1.5 gives whole 1 and fraction 0.5 × 64 = 32, so (1 << 6) | 32 =
// 96.
int32_t FixedPoint(float strength) {
    const int32_t whole = int32_t(strength);
    return (whole << 6) | int32_t((strength - float(whole)) * 64.0f);
}
}  // namespace

bool QelUIFreeTypeNamePad::Create(const std::u16string& path, int32_t faceIndex, float horizontal, float vertical,
                                  int32_t narrowSpacing, int32_t wideSpacing) {
    // A repeated Create first releases the old face, caches, pads and drawers.
    if (!m_FontFile.empty() || m_pFace) Release();
    m_Quad.Reset();
    m_nFontSize = kFontSize;
    m_nWidthEstimate = kWidthEstimate;
    m_nRasterMode = kRasterMode;
    m_nThickness = kOutline;
    m_nNarrowSpacing = narrowSpacing;
    m_nWideSpacing = wideSpacing;
    m_nOutlineColour = kOutlineColour;
    m_nStrengthX = FixedPoint(horizontal);
    m_nStrengthY = FixedPoint(vertical);
    // Run on each failure path, so a failed Create leaves no face, library or file buffer behind.
    auto freeAll = [this] {
        if (m_pFace) FT_Done_Face(m_pFace);
        if (m_pLibrary) FT_Done_FreeType(m_pLibrary);
        m_pFace = nullptr;
        m_pLibrary = nullptr;
        m_FontFile.clear();
        m_FontFile.shrink_to_fit();
    };
    if (FT_Init_FreeType(&m_pLibrary) != 0) {
        m_pLibrary = nullptr;
        return false;
    }
    // The conversion is only checked and its result is not used; a path that cannot be converted
    // fails Create.
    if (!plat::WideToMultiByte(plat::GetACP(), path)) {
        QelLogWriteError(u"QelLib::QelUIFreeTypeNamePad::Create", __LINE__, u"WideCharToMultiByte Error");
        freeAll();
        return false;
    }
    // Kept in a member because a FreeType memory face reads from this buffer for as long as the
    // face lives.
    m_FontFile = QelUIFontMgr::ReadFontFile(path);
    if (m_FontFile.empty()) {
        freeAll();
        return false;
    }
    if (FT_New_Memory_Face(m_pLibrary, m_FontFile.data(), FT_Long(m_FontFile.size()), faceIndex, &m_pFace) != 0) {
        m_pFace = nullptr;
        freeAll();
        return false;
    }
    if (FT_Select_Charmap(m_pFace, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Char_Size(m_pFace, m_nFontSize * 64, m_nFontSize * 64, 96, 96) != 0) {
        freeAll();
        return false;
    }
    if (!m_pBalloon) m_pBalloon = std::make_unique<QelUITalkBalloon>(this);
    if (!m_pBattle) m_pBattle = std::make_unique<QelUIBattleMsg>(this);
    return true;
}

void QelUIFreeTypeNamePad::Release() {
    m_Glyphs.clear();
    m_MarketGlyphs.clear();
    ReleaseTextTextures();
    for (auto& [percent, entry] : m_GaugeCache)
        if (entry.texture) entry.texture->Release();
    m_GaugeCache.clear();
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        // Only the pad records need the lock; the caches and face are used without it.
        m_Pads.clear();
    }
    // The face is freed before the library that owns it.
    if (m_pFace) FT_Done_Face(m_pFace);
    if (m_pLibrary) FT_Done_FreeType(m_pLibrary);
    m_pFace = nullptr;
    m_pLibrary = nullptr;
    m_FontFile.clear();
    m_FontFile.shrink_to_fit();
    m_pBalloon.reset();
    m_pBattle.reset();
}

bool QelUIFreeTypeNamePad::LoadCharacter(char16_t c) {
    FT_GlyphSlot slot = m_pFace->glyph;
    if (FT_Load_Glyph(m_pFace, FT_Get_Char_Index(m_pFace, c), FT_LOAD_DEFAULT) != 0) return false;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    // If emboldening fails, the character is loaded again with plain rendering and comes out
    // without the extra strength.
    if (FT_Bitmap_Embolden(m_pLibrary, &slot->bitmap, m_nStrengthX, m_nStrengthY) != 0)
        return FT_Load_Char(m_pFace, c, FT_LOAD_RENDER) == 0;
    return true;
}

bool QelUIFreeTypeNamePad::RenderGlyph(char16_t c, uint32_t fill, uint32_t background, QelGlyphBitmap* out) {
    if (!out || !m_pFace) return false;
    QelUIFontMgr* fonts = QelUIFontMgr::GetInstance();
    // In language 0 a backtick is drawn as an apostrophe.
    if (c == u'`' && fonts && fonts->GetLanguage() == 0) c = u'\'';
    // A character that cannot be drawn is drawn as "?", tried once: when "?" fails too the
    // character has no glyph.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            // A failing "?" is not retried, so the loop runs at most twice.
            if (c == u'?') return false;
            c = u'?';
        }
        if (!LoadCharacter(c)) continue;
        const FT_Bitmap& bitmap = m_pFace->glyph->bitmap;
        QelGlyphBitmap glyph;
        bool drawn = false;
        // fill and background matter only for monochrome bitmaps. Any pixel mode other than mono
        // or gray counts as not drawn and falls back to "?".
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
            drawn = RasterMono(bitmap.buffer, int32_t(bitmap.width), int32_t(bitmap.rows), bitmap.pitch,
                               m_nRasterMode, m_nThickness, fill, background, m_nOutlineColour, &glyph);
        else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            drawn = RasterGray(bitmap.buffer, int32_t(bitmap.width), int32_t(bitmap.rows), bitmap.pitch,
                               m_nRasterMode, m_nThickness, &glyph);
        if (!drawn) continue;
        // Example: size 21 gives a line height of int(25.2) = 25, so a bitmap top of 15 gives top
        // 10; bitmap tops above 25 clamp to 0.
        glyph.top = std::max(0, int32_t(1.2f * float(m_nFontSize)) - m_pFace->glyph->bitmap_top);
        *out = std::move(glyph);
        return true;
    }
    return false;
}

namespace {
// The outline scratch counters of the thread (cleared over the area a glyph uses).
uint16_t* ScratchCounters() {
    // Zero-filled once per thread; each use clears the part it needs first.
    thread_local std::unique_ptr<uint16_t[]> counters(new uint16_t[QelUIFreeTypeNamePad::kScratchCounters]());
    return counters.get();
}
// The diamond of radius 3 around a pixel, the pixel itself excluded.
struct Offset {
    int8_t dx, dy;
};
// The offsets with |dx| + |dy| from 1 to 3 number 4 + 8 + 12 = 24, filling the array exactly.
constexpr auto kDiamond = [] {
    std::array<Offset, 24> out{};
    size_t n = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const int d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            if (d >= 1 && d <= 3) out[n++] = Offset{int8_t(dx), int8_t(dy)};
        }
    return out;
}();
}  // namespace

bool QelUIFreeTypeNamePad::RasterGray(const uint8_t* coverage, int32_t width, int32_t rows, int32_t pitch,
                                      int32_t mode, int32_t thickness, QelGlyphBitmap* out) {
    if (!out || width < 0 || rows < 0 || mode < 0 || thickness < 0) return false;
    // Output grows by mode × thickness each way, and sources are shifted by thickness. With mode 2
    // that is a margin of thickness on both sides: width 21 with thickness 3 becomes 27.
    const int64_t outW = int64_t(width) + int64_t(mode) * thickness;
    const int64_t outH = int64_t(rows) + int64_t(mode) * thickness;
    const int64_t span = outW + 6, spanRows = outH + 6;
    // The counters hold the area with a margin of three pixels on every side.
    if (span * spanRows > int64_t(kScratchCounters)) return false;
    // pitch is in bytes and may be negative; its magnitude must cover a row.
    if (width > 0 && rows > 0 && (!coverage || std::abs(pitch) < width)) return false;
    uint16_t* counters = ScratchCounters();
    std::fill(counters, counters + span * spanRows, uint16_t(0));
    out->width = int32_t(outW);
    out->height = int32_t(outH);
    out->pixels.assign(size_t(outW * outH), 0u);
    const int32_t t = thickness;
    auto source = [&](int64_t ox, int64_t oy) -> uint32_t {
        const int64_t sx = ox - t, sy = oy - t;
        if (sx < 0 || sy < 0 || sx >= width || sy >= rows) return 0;
        return coverage[sy * pitch + sx];
    };
    for (int64_t oy = 0; oy < outH; ++oy)
        for (int64_t ox = 0; ox < outW; ++ox) {
            const uint32_t v = source(ox, oy);
            // Coverage of 16 or less counts as empty and spreads no outline.
            if (v <= 16) continue;
            out->pixels[size_t(oy * outW + ox)] = 0xFF000000u | (v << 16) | (v << 8) | v;
            // Each visible pixel adds its coverage to its 24 diamond neighbours. At most 24 × 255
            // = 6120 fits a uint16, and the 3-pixel margin keeps every index inside span ×
            // spanRows.
            for (const Offset& o : kDiamond) counters[(oy + 3 + o.dy) * span + (ox + 3 + o.dx)] += uint16_t(v);
        }
    for (int64_t oy = 0; oy < outH; ++oy)
        for (int64_t ox = 0; ox < outW; ++ox) {
            uint32_t& p = out->pixels[size_t(oy * outW + ox)];
            if (p != 0) continue;
            // Empty pixels become black with alpha equal to a quarter of the summed coverage,
            // capped at 255: one full neighbour gives 63, and four full neighbours give 255.
            const uint32_t a = std::min<uint32_t>(counters[(oy + 3) * span + (ox + 3)] / 4u, 255u);
            p = a << 24;
        }
    return true;
}

bool QelUIFreeTypeNamePad::RasterMono(const uint8_t* bits, int32_t width, int32_t rows, int32_t pitch, int32_t mode,
                                      int32_t thickness, uint32_t fill, uint32_t background, uint32_t outline,
                                      QelGlyphBitmap* out) {
    if (!out || width < 0 || rows < 0 || mode < 0 || thickness < 0) return false;
    const int64_t outW = int64_t(width) + int64_t(mode) * thickness;
    const int64_t outH = int64_t(rows) + int64_t(mode) * thickness;
    // No counters are used here; the same limit only bounds the output size.
    if (outW * outH > int64_t(kScratchCounters)) return false;
    if (width > 0 && rows > 0 && (!bits || std::abs(pitch) * 8 < width)) return false;
    out->width = int32_t(outW);
    out->height = int32_t(outH);
    out->pixels.assign(size_t(outW * outH), 0u);
    const int32_t t = thickness;
    for (int32_t sy = 0; sy < rows; ++sy)
        for (int32_t sx = 0; sx < width; ++sx) {
            // Bits are read most significant first, 8 pixels to a byte.
            const bool set = (bits[sy * pitch + sx / 8] >> (7 - sx % 8)) & 1;
            const int64_t ox = sx + t, oy = sy + t;
            uint32_t& p = out->pixels[size_t(oy * outW + ox)];
            if (!set) {
                // An unset pixel takes the background unless an earlier set pixel already outlined
                // it.
                if (p != outline) p = background;
                continue;
            }
            p = fill;
            // The outline reaches up to thickness pixels straight up, down, left and right, never
            // diagonally. It lands only on pixels whose alpha is 0, and a later set pixel
            // overwrites it with fill.
            for (int32_t d = 1; d <= t; ++d) {
                const int64_t around[4][2] = {{ox, oy - d}, {ox, oy + d}, {ox - d, oy}, {ox + d, oy}};
                for (const auto& a : around) {
                    if (a[0] < 0 || a[1] < 0 || a[0] >= outW || a[1] >= outH) continue;
                    uint32_t& q = out->pixels[size_t(a[1] * outW + a[0])];
                    if ((q >> 24) == 0) q = outline;
                }
            }
        }
    return true;
}

const QelGlyphBitmap* QelUIFreeTypeNamePad::CachedGlyph(GlyphCache& cache, char16_t c, uint32_t fill) {
    auto it = cache.find(c);
    // Failed glyphs are not stored, so every later request renders them again.
    if (it != cache.end()) return it->second.get();
    auto glyph = std::make_unique<QelGlyphBitmap>();
    if (!RenderGlyph(c, fill, kMarketBackground, glyph.get())) return nullptr;
    return cache.emplace(c, std::move(glyph)).first->second.get();
}

const QelGlyphBitmap* QelUIFreeTypeNamePad::GetGlyph(char16_t c) { return CachedGlyph(m_Glyphs, c, 0xFFFFFFFF); }

const QelGlyphBitmap* QelUIFreeTypeNamePad::GetMarketGlyph(char16_t c) {
    return CachedGlyph(m_MarketGlyphs, c, 0xFFFFFFFF);
}

void QelUIFreeTypeNamePad::CopyCharTexData(const QelGlyphBitmap& glyph, int32_t x, int32_t y, Texture* texture,
                                           int32_t textureWidth, int32_t textureHeight) {
    if (!texture) return;
    LockedRect locked{};
    if (Result r = texture->LockRect(0, &locked, nullptr, 0); Failed(r)) {
        QelLogErrorCode(u"QelLib::QelUIFreeTypeNamePad::CopyCharTexData", __LINE__,
                        u"[QelUIFreeTypeNamePad::CopyCharTexData] LockRect Error", r);
        return;
    }
    const int64_t right = int64_t(x) + glyph.width, bottom = int64_t(glyph.top) + glyph.height + y;
    // The glyph's right and bottom edges must lie strictly inside the texture; otherwise nothing
    // is copied and the size is logged.
    if (int64_t(textureWidth) > right && int64_t(textureHeight) > bottom && x >= 0 && int64_t(y) + glyph.top >= 0) {
        auto* base = static_cast<uint8_t*>(locked.pBits);
        for (int32_t r = 0; r < glyph.height; ++r) {
            auto* row = reinterpret_cast<uint32_t*>(base + size_t(y + glyph.top + r) * size_t(locked.Pitch)) + x;
            const uint32_t* src = glyph.pixels.data() + size_t(r) * size_t(glyph.width);
            // The larger packed ARGB value wins, so alpha dominates the comparison and overlapping
            // glyphs never erase what is drawn.
            for (int32_t c = 0; c < glyph.width; ++c)
                if (src[c] > row[c]) row[c] = src[c];
        }
    } else {
        QelLogPrintf(u"[QelUIFreeTypeNamePad::CopyCharTexData] Freetype Font Size Over Texture (%d * %d)", textureWidth,
                     textureHeight);
    }
    // Unlock runs whether or not the copy happened.
    if (Result r = texture->UnlockRect(0); Failed(r))
        QelLogErrorCode(u"QelLib::QelUIFreeTypeNamePad::CopyCharTexData", __LINE__,
                        u"[QelUIFreeTypeNamePad::CopyCharTexData] UnlockRect Error", r);
}

int32_t QelUIFreeTypeNamePad::AdvanceAfter(char16_t c, const QelGlyphBitmap& glyph) const {
    int32_t dx;
    // Example: narrow spacing 0, width 10 and size 21 give 10, plus 1 since 10.5 > 10, minus 6,
    // for a move of 5.
    if (c < 0x100) {
        dx = m_nNarrowSpacing + glyph.width;
        if (float(m_nFontSize) / 2.0f > float(glyph.width)) dx += 1;
    } else {
        dx = m_nWideSpacing + glyph.width;
    }
    return dx - kMarginBack;
}

int32_t QelUIFreeTypeNamePad::LayoutRun(std::u16string_view text, Texture* texture, int32_t width, int32_t height,
                                        int32_t x, int32_t y) {
    // Starts at 1, so an empty or all-missing run still reports width 1.
    int32_t textWidth = 1;
    for (char16_t c : text) {
        if (c == u' ') {
            x += SpaceAdvance(false);
        } else if (IsWideSpace(c)) {
            x += SpaceAdvance(true);
        } else {
            const QelGlyphBitmap* glyph = GetGlyph(c);
            // A character without a glyph is skipped without moving the pen.
            if (!glyph) continue;
            CopyCharTexData(*glyph, x, y, texture, width, height);
            x += AdvanceAfter(c, *glyph);
        }
        // The width is the rightmost pen position measured from 0, not from the starting x.
        textWidth = std::max(textWidth, x);
    }
    return textWidth;
}

Texture* QelUIFreeTypeNamePad::CreateTextTexture(uint32_t width, uint32_t height, const char16_t* function,
                                                 std::u16string_view lockFail, std::u16string_view unlockFail) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (!device) return nullptr;
    const bool wddm = render->IsWddm();
    Texture* texture = nullptr;
    // On WDDM the texture is dynamic in the default pool, otherwise managed; mipmaps are generated
    // automatically either way.
    if (Failed(device->CreateTexture(width, height, 0, USAGE_AUTOGENMIPMAP | (wddm ? USAGE_DYNAMIC : 0u),
                                     FMT_A8R8G8B8, wddm ? POOL_DEFAULT : POOL_MANAGED, &texture, nullptr)) ||
        !texture) {
        QelLogPrintf(u"[QelUIFreeTypeNamePad::DrawText] Can't create texutre!");
        return nullptr;
    }
    LockedRect locked{};
    if (Result r = texture->LockRect(0, &locked, nullptr, 0); Failed(r)) {
        QelLogErrorCode(function, __LINE__, lockFail, r);
        texture->Release();
        return nullptr;
    }
    // Cleared row by row because Pitch may exceed width × 4.
    for (uint32_t row = 0; row < height; ++row)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch)),
                    width, 0u);
    if (Result r = texture->UnlockRect(0); Failed(r)) {
        QelLogErrorCode(function, __LINE__, unlockFail, r);
        texture->Release();
        return nullptr;
    }
    return texture;
}

uint32_t QelUIFreeTypeNamePad::TextTextureWidth(size_t characters, uint32_t last) {
    // Example: 3 characters estimate 126, which is below 128, giving 128. 13 characters estimate
    // 546, and no step below 1024 exceeds it, so the answer is 1024.
    const uint64_t estimate = uint64_t(kWidthEstimate) * characters;
    for (uint32_t step = 64; step < last; step *= 2)
        if (estimate < step) return step;
    return last;
}

void QelUIFreeTypeNamePad::AgeTextTextures() {
    if (!QelRender::GetInstance()) return;
    // Only the four text caches age here; the gauge cache keeps its textures.
    for (QelTextTextureCache* cache : {&m_NickCache, &m_GuildCache, &m_TitleCache, &m_MarketCache})
        QelAgeTextTextures(*cache);
}

void QelUIFreeTypeNamePad::ReleaseTextTextures() {
    for (QelTextTextureCache* cache : {&m_NickCache, &m_GuildCache, &m_TitleCache, &m_MarketCache})
        QelReleaseTextTextures(*cache);
}

void QelUIFreeTypeNamePad::AddBattleMessage(const std::u16string& text, uint32_t colour, bool emphasised, float divisor,
                                            QelSceneNode* node, QelCamera* camera, bool follow, bool left) {
    if (m_pBattle) m_pBattle->Add(text, colour, emphasised, divisor, node, camera, follow, left);
}

void QelUIFreeTypeNamePad::RemoveBattleMessages(QelSceneNode* node) {
    if (m_pBattle) m_pBattle->RemoveNode(node);
}

void QelUIFreeTypeNamePad::UpdateBattleMessages() {
    if (!m_pBattle) return;
    m_pBattle->Update();
    m_pBattle->Render();
}

void QelUIFreeTypeNamePad::AddTalkBalloon(const std::u16string& text, uint32_t colour, QelSceneNode* node,
                                          bool keepHeight, QelCamera* camera, uint16_t screenWidth,
                                          uint16_t screenHeight, bool sideChoice, int32_t style, bool tail) {
    if (m_pBalloon)
        m_pBalloon->Add(text, colour, node, keepHeight, camera, screenWidth, screenHeight, sideChoice, style, tail);
}

void QelUIFreeTypeNamePad::RenderTalkBalloons() {
    if (m_pBalloon) m_pBalloon->Render();
}

void QelUIFreeTypeNamePad::OnLostDevice() {
    if (m_pBalloon) m_pBalloon->OnLostDevice();
    if (m_pBattle) m_pBattle->OnLostDevice();
}

void QelUIFreeTypeNamePad::OnResetDevice() {
    if (m_pBalloon) m_pBalloon->Restrore();
    if (m_pBattle) m_pBattle->ResetQuad();
}

void QelUIFreeTypeNamePad::ClearAll() {
    // Active battle messages are cleared before the textures they draw with are released.
    if (m_pBattle) m_pBattle->ClearActive();
    ReleaseTextTextures();
    if (m_pBattle) m_pBattle->ReleaseTextures();
    if (m_pBalloon) m_pBalloon->ReleaseTextures();
}
