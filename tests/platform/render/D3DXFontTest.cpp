// The helper library's font: recorded on the recording system, drawn through OpenGL.
#include "platform/render/D3DXFont.h"

#include <gtest/gtest.h>

#include "platform/render/D3DXTexture.h"
#include "platform/render/RenderTestDevice.h"
#include "support/GlScreenshot.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Shared by both tests: a font 10 pixels high, 8 wide and of weight 300. The creation record and
// the GetDesc read-back in the first test expect these numbers.
dx::FontDescW ScreenFont() {
    dx::FontDescW desc{};
    desc.Height = 10;
    desc.Width = 8;
    desc.Weight = 300;
    desc.MipLevels = dx::DEFAULT;
    desc.CharSet = dx::DEFAULT_CHARSET;
    return desc;
}

TEST(D3DXFont, RecordsEachTextWithItsRectangleAndColour) {
    RecordingDeviceFixture f;
    const dx::FontDescW desc = ScreenFont();
    dx::Font* font = nullptr;
    ASSERT_EQ(dx::CreateFontIndirectW(f.device, &desc, &font), OK);
    Rect rect{10, 40, 1024, 768};
    // A count of -1 draws up to the string's terminator. A call that draws returns a positive
    // value and leaves one DrawText record.
    EXPECT_GT(font->DrawTextW(nullptr, u" 60.0", -1, &rect, 0, 0xFF00FF00u), 0);
    // A count of 9 takes only "two\nlines" (3 + 1 + 5 characters), and that is what the record
    // shows.
    EXPECT_GT(font->DrawTextW(nullptr, u"two\nlines and more", 9, &rect, 0, 0x80FFFFFFu), 0);
    // This call and the next two return 0 and leave no record: an empty string, a null rectangle,
    // and a non-null sprite pointer, which this font refuses.
    EXPECT_EQ(font->DrawTextW(nullptr, u"", -1, &rect, 0, 0xFF00FF00u), 0) << "nothing to draw";
    EXPECT_EQ(font->DrawTextW(nullptr, u"x", -1, nullptr, 0, 0xFF00FF00u), 0) << "no rectangle";
    int sprite = 0;
    EXPECT_EQ(font->DrawTextW(&sprite, u"x", -1, &rect, 0, 0xFF00FF00u), 0) << "the font draws by itself";
    font->OnLostDevice();
    font->OnResetDevice();
    const std::string tag = font->Tag();
    // Records are named by the tag the font reports, so the expected list is built from it at run
    // time. The lost and reset calls are logged in the order they were made.
    EXPECT_EQ(f.backend->Calls(), (std::vector<std::string>{
                                      "D3DXCreateFontIndirect(10, 8, 300) = " + tag,
                                      tag + ".DrawText(\" 60.0\", {10, 40, 1024, 768}, 0xFF00FF00)",
                                      tag + ".DrawText(\"two\nlines\", {10, 40, 1024, 768}, 0x80FFFFFF)",
                                      tag + ".OnLostDevice()",
                                      tag + ".OnResetDevice()",
                                  }));
    dx::FontDescW back{};
    ASSERT_EQ(font->GetDesc(&back), OK);
    EXPECT_EQ(back.Height, 10);
    EXPECT_EQ(back.Weight, 300u);
    font->Release();
}

TEST(GlFont, DrawsTextInsideItsRectangleAndPutsTheStatesBack) {
    gltest::GlFixture gl;
    gltest::DeviceOptions options;
    options.width = 96;
    options.height = 48;
    QEL_OPEN_GL_OR_SKIP(gl, options);
    Device* d = gl.device;
    const dx::FontDescW desc = ScreenFont();
    dx::Font* font = nullptr;
    ASSERT_EQ(dx::CreateFontIndirectW(d, &desc, &font), OK);

    // Depth test on, blending off and a position-only vertex format are set before the draw, so
    // the checks at the end can show the font put each one back.
    d->SetRenderState(RS_ZENABLE, ZB_TRUE);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetFVF(FVF_XYZ);
    ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), OK);
    ASSERT_EQ(d->BeginScene(), OK);
    Rect rect{8, 10, 60, 30};
    EXPECT_GT(font->DrawTextW(nullptr, u"HM60", -1, &rect, 0, 0xFF00FF00u), 0);
    ASSERT_EQ(d->EndScene(), OK);

    const RgbaImage frame = gltest::ReadBackBuffer(d);
    ASSERT_EQ(frame.width, 96u);
    size_t lit = 0;
    // Every pixel is checked. Outside the rectangle all colour channels must be zero. Inside it,
    // red and blue must stay zero because the text colour is pure green.
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.Row(y) + x * 4;
            const bool inside = int32_t(x) >= rect.left && int32_t(x) < rect.right && int32_t(y) >= rect.top &&
                                int32_t(y) < rect.bottom;
            if (!inside) {
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << "nothing is drawn outside the rectangle, at " << x << "," << y;
                continue;
            }
            EXPECT_EQ(p[0], 0) << x << "," << y;
            EXPECT_EQ(p[2], 0) << x << "," << y;
            // Only strongly lit pixels are counted, so partly covered pixels at glyph edges do not
            // add to the total.
            if (p[1] > 128) ++lit;
        }
    // Four glyphs of a 10-pixel font cover a few dozen pixels in full.
    EXPECT_GT(lit, 20u);

    uint32_t value = 0;
    d->GetRenderState(RS_ZENABLE, &value);
    EXPECT_EQ(value, ZB_TRUE);
    d->GetRenderState(RS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    d->GetFVF(&value);
    EXPECT_EQ(value, FVF_XYZ);
    // Drawing must also leave texture stage 0 unbound.
    BaseTexture* bound = nullptr;
    d->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    font->Release();
}

}  // namespace
