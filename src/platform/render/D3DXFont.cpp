/*
 * Draws text for the helper font. DrawTextW splits the UTF-16 text into lines and rasterises each
 * glyph from the shared UiFont into an 8-bit coverage buffer clipped to the rectangle. It copies
 * that coverage into the alpha channel of a white texture and draws one quad tinted by the vertex
 * colour. The texture is kept between calls and only grows, through EnsureTexture. A recording
 * device gets a logged line instead of a drawing, and D3DXCreateFontW can answer a scripted
 * failure before it reaches CreateFontIndirectW, the only shown caller of the private constructor.
 */
#include "platform/render/D3DXFont.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text/UiFont.h"
#include "platform/text/Unicode.h"

namespace plat::d3dx {

using namespace plat::d3d;

namespace {

// Returns the smallest power of two not below v: 0 and 1 give 1, 5 gives 8, and 8 stays 8.
uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Splits at each line feed and drops carriage returns. There is always at least one line, so
// "a\r\nb\n" gives "a", "b" and a trailing empty line that still counts toward the height.
std::vector<std::u32string> Lines(std::u16string_view text) {
    std::vector<std::u32string> lines(1);
    for (char32_t c : Codepoints(text)) {
        if (c == U'\n')
            lines.emplace_back();
        else if (c != U'\r')
            lines.back() += c;
    }
    return lines;
}

// Pre-transformed vertex whose field order must match FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1: a
// screen position with rhw 1, a packed colour, then one texture coordinate pair.
struct TextVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

}  // namespace

// The font holds a device reference for its whole life, and the destructor releases it.
Font::Font(Device* device, const FontDescW& desc, std::string tag) : device_(device), desc_(desc), tag_(std::move(tag)) {
    device_->AddRef();
}

// The texture goes first, while the device reference taken in the constructor is still held.
Font::~Font() {
    SafeRelease(texture_);
    device_->Release();
}

Result Font::GetDesc(FontDescW* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = desc_;
    return OK;
}

// Nothing is released or rebuilt here; the call is only recorded.
Result Font::OnLostDevice() {
    if (device_->Recording()) device_->Record(tag_ + ".OnLostDevice()");
    return OK;
}

Result Font::OnResetDevice() {
    if (device_->Recording()) device_->Record(tag_ + ".OnResetDevice()");
    return OK;
}

// Reuses the current texture whenever it already covers the request on both axes.
bool Font::EnsureTexture(uint32_t width, uint32_t height) {
    if (texture_ && textureWidth_ >= width && textureHeight_ >= height) return true;
    // Never shrinks: each axis grows to cover both the request and the current size. For example,
    // a current 256x16 with a request of 100x40 gives 256x64.
    const uint32_t w = NextPow2(std::max(width, textureWidth_)), h = NextPow2(std::max(height, textureHeight_));
    Texture* texture = nullptr;
    // If creation fails, the old texture and sizes stay as they were, because they are replaced
    // only afterwards.
    if (Failed(device_->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture, nullptr))) return false;
    SafeRelease(texture_);
    texture_ = texture;
    textureWidth_ = w;
    textureHeight_ = h;
    return true;
}

int32_t Font::DrawTextW(void* sprite, const char16_t* text, int32_t count, Rect* rect, uint32_t format,
                        uint32_t color) {
    // Returns 0 without drawing when the text or rectangle is null, or when a sprite is passed.
    if (!text || !rect || sprite) return 0;
    const std::u16string_view s = count < 0 ? std::u16string_view(text) : std::u16string_view(text, size_t(count));
    if (s.empty()) return 0;
    const std::vector<std::u32string> lines = Lines(s);
    // The sign of Height is dropped, so -16 and 16 select the same face. The face's mutex is held
    // through the metrics and the glyph rasterisation below.
    UiFont& face = UiFont::At(desc_.Height < 0 ? -desc_.Height : desc_.Height);
    std::unique_lock faceLock(face.Mutex());
    const int32_t lineHeight = face.LineHeight();
    // The height returned on every later path is lines times line height. For example, 3 lines at
    // 18 gives 54, even when nothing is drawn.
    const int32_t height = int32_t(lines.size()) * lineHeight;
    // A recording device logs the text, rectangle and colour and skips the texture and drawing
    // entirely.
    if (device_->Recording()) {
        char where[96];
        std::snprintf(where, sizeof where, "{%d, %d, %d, %d}, 0x%08X", rect->left, rect->top, rect->right,
                      rect->bottom, color);
        device_->Record(tag_ + ".DrawText(\"" + Utf16ToUtf8Lossy(s) + "\", " + where + ")");
        return height;
    }
    // h is limited to the rows the text can fill. For example, a 100-tall rectangle with 2 lines
    // at 18 gives h = 36, so the texture and the quad cover only 36 rows.
    const int32_t w = rect->right - rect->left, h = std::min(rect->bottom - rect->top, height);
    if (!face.Ok() || w <= 0 || h <= 0) return height;

    // Coverage of the laid-out text, clipped to the rectangle.
    std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
    GlyphView g;
    for (size_t l = 0; l < lines.size(); ++l) {
        int32_t pen = 0;
        // The baseline is measured from the rectangle's top: line l sits at l times line height
        // plus the ascent.
        const int32_t baseline = int32_t(l) * lineHeight + face.Ascent();
        for (char32_t c : lines[l]) {
            // Stops the line once the pen passes the right edge. A glyph that crosses the edge is
            // clipped pixel by pixel further down.
            if (pen >= w) break;
            // A glyph the face cannot render is skipped without moving the pen.
            if (!face.Render(c, &g)) continue;
            for (uint32_t row = 0; row < g.rows; ++row) {
                // g.top is the glyph's height above the baseline, so bitmap row 0 lands at
                // baseline minus top.
                const int32_t y = baseline - g.top + int32_t(row);
                if (y < 0 || y >= h) continue;
                for (uint32_t col = 0; col < g.width; ++col) {
                    const int32_t x = pen + g.left + int32_t(col);
                    if (x < 0 || x >= w) continue;
                    uint8_t& dst = coverage[size_t(y) * size_t(w) + size_t(x)];
                    // Overlapping glyphs keep the stronger coverage instead of summing it, so a
                    // value stays within 0..255.
                    dst = std::max(dst, g.bits[row * uint32_t(g.pitch) + col]);
                }
            }
            pen += g.advance;
        }
    }

    // The face lock is released before any texture or device work.
    faceLock.unlock();

    if (!EnsureTexture(uint32_t(w), uint32_t(h))) return height;
    LockedRect locked{};
    if (Failed(texture_->LockRect(0, &locked, nullptr, 0))) return height;
    // Every texel of the possibly larger texture is written, with alpha 0 outside the w by h
    // coverage. This keeps pixels from an earlier, larger draw from remaining.
    for (uint32_t y = 0; y < textureHeight_; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
        for (uint32_t x = 0; x < textureWidth_; ++x) {
            const uint32_t a = (int32_t(x) < w && int32_t(y) < h) ? coverage[size_t(y) * size_t(w) + x] : 0;
            // Each texel is white with coverage as alpha. Modulating with the diffuse colour below
            // gives the requested colour, faded by coverage.
            row[x] = (a << 24) | 0x00FFFFFFu;
        }
    }
    texture_->UnlockRect(0);

    // All device state is captured so the settings below can be undone. If the capture fails, the
    // text is not drawn, although the texture is already updated.
    StateBlock* saved = nullptr;
    if (Failed(device_->CreateStateBlock(SBT_ALL, &saved))) return height;
    // Sets up fixed-function drawing of pre-transformed vertices with alpha blending, and turns
    // off depth, fog, lighting, culling, stencil and scissor so none of them hide or alter the
    // text.
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    device_->SetTexture(0, texture_);
    device_->SetRenderState(RS_ZENABLE, ZB_FALSE);
    device_->SetRenderState(RS_ZWRITEENABLE, 0);
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device_->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    device_->SetRenderState(RS_ALPHATESTENABLE, 0);
    device_->SetRenderState(RS_LIGHTING, 0);
    device_->SetRenderState(RS_FOGENABLE, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_STENCILENABLE, 0);
    device_->SetRenderState(RS_SCISSORTESTENABLE, 0);
    device_->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device_->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    device_->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device_->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    device_->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    device_->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device_->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    device_->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    // Point sampling with clamping maps each texel onto exactly one pixel, together with the
    // half-pixel offset below.
    device_->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    device_->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    device_->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
    device_->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    device_->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    // Pixel centres sit on integer coordinates: the quad's edges go half a pixel before them.
    const float x0 = float(rect->left) - 0.5f, y0 = float(rect->top) - 0.5f;
    const float x1 = x0 + float(w), y1 = y0 + float(h);
    // Selects only the filled corner of the texture. For example, w = 100 in a 128-wide texture
    // gives u1 = 0.78125.
    const float u1 = float(w) / float(textureWidth_), v1 = float(h) / float(textureHeight_);
    const TextVertex quad[4] = {
        {x0, y0, 0.0f, 1.0f, color, 0.0f, 0.0f},
        {x1, y0, 0.0f, 1.0f, color, u1, 0.0f},
        {x0, y1, 0.0f, 1.0f, color, 0.0f, v1},
        {x1, y1, 0.0f, 1.0f, color, u1, v1},
    };
    device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(TextVertex));
    // Restores the state captured before the draw, then drops the block.
    saved->Apply();
    saved->Release();
    return height;
}

Result CreateFontIndirectW(Device* device, const FontDescW* desc, Font** out) {
    if (!device || !desc || !out) return ERR_INVALIDCALL;
    // The new font goes to the caller through out; the font's tag comes from the device.
    auto* font = new Font(device, *desc, device->NewTag("font"));
    if (device->Recording())
        device->Record("D3DXCreateFontIndirect(" + std::to_string(desc->Height) + ", " + std::to_string(desc->Width) +
                       ", " + std::to_string(desc->Weight) + ") = " + font->Tag());
    *out = font;
    return OK;
}

Result D3DXCreateFontW(Device* device, int32_t height, uint32_t width, uint32_t weight, uint32_t mipLevels,
                       bool italic, uint8_t charSet, uint8_t outputPrecision, uint8_t quality,
                       uint8_t pitchAndFamily, const char16_t* faceName, Font** out) {
    if (!device || !out) return ERR_INVALIDCALL;
    *out = nullptr;
    // A null face name becomes an empty face in the call string and in the description.
    const std::string face = plat::Utf16ToUtf8Lossy(faceName ? std::u16string_view(faceName) : std::u16string_view());
    // A face the system does not know is replaced by another, as the font mapper does; only
    // a failure the test scripts for a face and height refuses.
    const std::string call = "D3DXCreateFont(" + face + ", " + std::to_string(height) + ")";
    // A result queued for this exact call string is returned instead of a font, and out stays
    // null.
    if (Result scripted = OK; device->Backend()->TakeCallResult(call, &scripted)) {
        if (device->Recording()) device->Record(call + " quality " + std::to_string(quality) + " -> failed");
        return scripted;
    }
    // Every argument is kept in the description, but only Height affects drawing.
    FontDescW desc{height, width, weight, mipLevels, italic, charSet, outputPrecision, quality, pitchAndFamily,
                   faceName ? std::u16string(faceName) : std::u16string()};
    if (device->Recording()) device->Record(call + " quality " + std::to_string(quality));
    return CreateFontIndirectW(device, &desc, out);
}

}  // namespace plat::d3dx
